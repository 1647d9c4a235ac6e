/*
 * Keeps user-defined column definitions, stored in UserColumnsDetail under a table row of
 * UserColumnsMain, in step with real database columns. A definition starts pending; synchronising
 * it adds the column to the table, and to the sync table if one is named, and sets Updated, after
 * which its type and size are fixed and deleting it also drops the column. Adding, modifying,
 * deleting and synchronising each run in one transaction and lock the table row before they act on
 * what they read. The path helpers at the end expand a driver's path and accept it only under a
 * given folder.
 */
#include "fielddefs.h"

#include "projectfun.h"

#include "db/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <type_traits>

namespace fielddefs {

namespace {

const QString kTableLocked = QStringLiteral("数据表正被使用，请稍后再试！");
const QString kNotOwner =
    QStringLiteral("当前数据库账户无权修改数据表结构，未做任何更改！请以数据库所有者的账户登录后再同步或删除。");

// Table names are pasted into ALTER TABLE text, where no bound value can stand, so they are
// limited to ASCII letters, digits and underscores without a leading digit.
bool isPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// A statement that waited out the lock timeout reads as PostgreSQL words it, in English or in Chinese.
bool isLockTimeout(const vdb::DbError &e)
{
    const QString text = e.text();
    return text.contains(QLatin1String("lock timeout"), Qt::CaseInsensitive) || text.contains(QStringLiteral("锁超时"));
}

// A role that was granted only the use of the tables may not change them; PostgreSQL says so in English or Chinese.
bool isNotOwner(const vdb::DbError &e)
{
    const QString text = e.text();
    return text.contains(QLatin1String("must be owner of"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("permission denied"), Qt::CaseInsensitive) ||
           text.contains(QStringLiteral("属主")) || text.contains(QStringLiteral("权限不够"));
}

// Runs `body` in one transaction. On PostgreSQL a change of a table's columns waits for the readers of that table;
// a short lock timeout makes it give up with a clear message instead of holding up every client behind it.
template <typename Body> auto inTransaction(vdb::Connection &connection, Body body)
{
    try {
        vdb::Transaction transaction(connection);
        // SET LOCAL ends with this transaction, so the timeout does not stay on the shared
        // connection.
        if (connection.isPostgres())
            connection.exec(QStringLiteral("SET LOCAL lock_timeout = %1").arg(kLockTimeoutMs));
        // A body that returns is committed, even on an early return; an exception skips the
        // commit. The result is held back until the commit has succeeded, so a caller cannot
        // receive an id whose row was not stored.
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            transaction.commit();
        } else {
            auto result = body();
            transaction.commit();
            return result;
        }
    } catch (const vdb::DbError &e) {
        // The transaction object is already destroyed here, since it lives inside the try block.
        // Two known causes get a message the user can act on; any other error goes on unchanged.
        if (isLockTimeout(e))
            throw vdb::DbError(kTableLocked);
        if (isNotOwner(e))
            throw vdb::DbError(kNotOwner);
        throw;
    }
}

struct TableRow
{
    QString tableName;
    // Empty when the table has no second table to keep in step.
    QString syncTableName;
};

// The table row of UserColumnsMain, locked on PostgreSQL so that two administrators changing one table's
// definitions at once renumber them one after the other (SQLite's write transaction already serialises them).
TableRow lockTable(vdb::Connection &connection, int tableId)
{
    // Call this inside inTransaction: FOR UPDATE holds the row until the transaction ends, and
    // outside one the lock would be released as soon as the statement finished.
    QString sql = QStringLiteral("SELECT TableName, SyncUpdateTableName FROM UserColumnsMain WHERE Autoid = ?");
    if (connection.isPostgres())
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = connection.exec(sql, {tableId});
    if (!q.next())
        throw vdb::DbError(QStringLiteral("数据表记录不存在！"));
    return {q.value(0).toString().trimmed(), q.value(1).toString().trimmed()};
}

struct DefinitionRow
{
    int tableId = 0;
    QString fieldName;
    QString fieldType;
    int fieldSize = 0;
    int sortId = 0;
    // True once the column has been added to the database; a NULL in the table counts as false.
    bool updated = false;
};

// Takes no lock. The writers therefore call it twice: first to learn which table row to lock, then
// again under that lock for the values they act on.
std::optional<DefinitionRow> readDefinition(vdb::Connection &connection, qint64 id)
{
    QSqlQuery q = connection.exec(QStringLiteral("SELECT TableID, FieldName, FieldType, FieldSize, SortId, "
                                                 "COALESCE(Updated, 0) FROM UserColumnsDetail WHERE Autoid = ?"),
                                  {id});
    if (!q.next())
        return std::nullopt;
    DefinitionRow r;
    r.tableId = q.value(0).toInt();
    r.fieldName = q.value(1).toString().trimmed();
    r.fieldType = q.value(2).toString().trimmed();
    r.fieldSize = q.value(3).toInt();
    r.sortId = q.value(4).toInt();
    r.updated = q.value(5).toInt() == 1;
    return r;
}

// The name comes from a stored row and goes into ALTER TABLE text, so a row whose name lacks the
// generated form stops the work here.
QString checkedColumnName(const QString &name)
{
    if (!isDefinitionColumnName(name))
        throw vdb::DbError(QStringLiteral("列名“%1”无效！").arg(name));
    return name;
}

// Adding and dropping a column both walk this list, so the two tables get the same treatment in
// the same order.
QStringList tablesOf(const TableRow &table)
{
    QStringList tables{table.tableName};
    if (!table.syncTableName.isEmpty())
        tables.append(table.syncTableName);
    return tables;
}

// Canonical spelling of a column type for comparing, as the catalogue reports it.
QString canonicalType(vdb::Dialect dialect, const QString &type)
{
    // PostgreSQL reports "character varying(50)"; without blanks and with the long name replaced
    // it becomes "varchar(50)", the same as "VARCHAR (50)". The timestamp name is compared whole,
    // so one with a precision in the middle keeps its own spelling and does not match a plain
    // timestamp.
    QString t = type.simplified().toLower();
    t.remove(QLatin1Char(' '));
    if (dialect == vdb::Dialect::PostgreSQL) {
        t.replace(QLatin1String("charactervarying"), QLatin1String("varchar"));
        if (t == QLatin1String("timestampwithouttimezone"))
            t = QStringLiteral("timestamp");
    }
    return t;
}

const QString kTypeFixed =
    QStringLiteral("该列已被同步到数据库（可能是其他用户刚刚同步的），数据类型和数据长度不能再修改，本次修改未保存！");

// Whether the dialog's type and size ask for the column the row already has.
bool sameColumnType(const DefinitionRow &row, const Definition &def)
{
    // Equal text and size settle it first, so a stored type that columnToken would refuse still
    // counts as unchanged. Otherwise the tokens decide: VARCHAR(50) with size 0 and NVARCHAR with
    // size 50 both give vc50.
    if (def.fieldType.trimmed().compare(row.fieldType, Qt::CaseInsensitive) == 0 && def.fieldSize == row.fieldSize)
        return true;
    const std::optional<QString> stored = columnToken(row.fieldType, row.fieldSize);
    const std::optional<QString> wanted = columnToken(def.fieldType, def.fieldSize);
    return stored && wanted && *stored == *wanted;
}

// The order is that of the placeholders from FieldCaption to Memo in both the INSERT of
// addDefinition and the UPDATE of modifyDefinition. Moving or adding a value here means changing
// both statements.
QVariantList definitionBinds(const Definition &def)
{
    return {def.fieldCaption.trimmed(),
            def.fieldType.trimmed(),
            def.fieldSize,
            def.dataSource,
            def.deviceId,
            def.getValueCommand,
            def.minValue,
            def.maxValue,
            def.exceedNormalValue,
            def.exceedDValue,
            def.valueRange.trimmed(),
            def.maxSaveTimes,
            def.dValue,
            int(def.visable),
            int(def.showInSyncUpdateTable),
            EnsureBarDelimited(def.powerUser.trimmed()),
            EnsureBarDelimited(def.disabledUser.trimmed()),
            def.memo.trimmed()};
}

// Equal limits are allowed. Callers run this before opening their transaction, so bad input takes
// no lock.
void checkValues(const Definition &def)
{
    if (def.minValue > def.maxValue)
        throw vdb::DbError(QStringLiteral("最小值不能大于最大值！"));
}

} // namespace

// Reduces a type text and a separate size to one token, such as vc50, bit or dec10_2, so that
// different spellings of one column compare equal. Null means refused, with the reason in *error
// when the caller gave an address; on success *error is left untouched.
std::optional<QString> columnToken(const QString &typeText, int size, QString *error)
{
    auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = typeText.trimmed().toUpper();
    // At most nine digits are accepted, so the toInt calls below cannot overflow an int.
    static const QRegularExpression text(QStringLiteral("^N?VARCHAR(?:\\s*\\(\\s*(\\d{1,9})\\s*\\))?$"));
    static const QRegularExpression decimal(
        QStringLiteral("^DECIMAL(?:\\s*\\(\\s*(\\d{1,9})\\s*(?:,\\s*(\\d{1,9})\\s*)?\\))?$"));
    if (const auto m = text.match(t); m.hasMatch()) {
        int length = size;
        if (!m.captured(1).isEmpty()) {
            length = m.captured(1).toInt();
            // A size of 0 or less counts as not given; any other must agree with the length in the
            // text. VARCHAR(50) gives vc50 with size 0 or 50 and is refused with size 60.
            if (size > 0 && size != length)
                return refuse(QStringLiteral("数据长度与数据类型“%1”中的长度不一致！").arg(typeText.trimmed()));
        }
        if (length < 1 || length > kMaxTextLength)
            return refuse(QStringLiteral("文本类型的数据长度必须在1到%1之间！").arg(kMaxTextLength));
        return QStringLiteral("vc%1").arg(length);
    }
    // From here on the size argument is ignored; the word, or the digits within a decimal, decide
    // alone.
    if (t == QLatin1String("BIT"))
        return QStringLiteral("bit");
    if (t == QLatin1String("TINYINT"))
        return QStringLiteral("small");
    if (t == QLatin1String("INTEGER"))
        return QStringLiteral("int");
    if (t == QLatin1String("DATETIME") || t == QLatin1String("SMALLDATETIME"))
        return QStringLiteral("dt");
    if (const auto m = decimal.match(t); m.hasMatch()) {
        // A decimal without precision is decimal(18,0), as the server the definitions come from has it.
        const int precision = m.captured(1).isEmpty() ? kMaxDecimalPrecision : m.captured(1).toInt();
        // DECIMAL(10) has no second group and gives dec10_0, DECIMAL(10,2) gives dec10_2, and
        // DECIMAL(2,5) is refused because its scale exceeds its precision.
        const int scale = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        if (precision < 1 || precision > kMaxDecimalPrecision || scale > precision)
            return refuse(QStringLiteral("小数类型的总位数必须在1到%1之间，且小数位数不能大于总位数！")
                              .arg(kMaxDecimalPrecision));
        return QStringLiteral("dec%1_%2").arg(precision).arg(scale);
    }
    return refuse(QStringLiteral("数据类型“%1”无效，请从列表中选择数据类型！").arg(typeText.trimmed()));
}

// The throwing form of columnToken: the reason for a refusal becomes the error's text.
QString columnSqlType(vdb::Dialect dialect, const QString &typeText, int size)
{
    QString error;
    const std::optional<QString> token = columnToken(typeText, size, &error);
    if (!token)
        throw vdb::DbError(error);
    return vdb::columnTypeSql(*token, dialect);
}

// Accepts what addDefinition generates, such as Field12 or SyncField12, in either case. The number
// has one to ten digits and no leading zero, so Field0 and Field012 fail.
bool isDefinitionColumnName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^(Sync)?Field[1-9][0-9]{0,9}$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

QString catalogueTableName(vdb::Connection &connection, const QString &tableName)
{
    const QString name = tableName.trimmed();
    if (!isPlainIdentifier(name))
        throw vdb::DbError(QStringLiteral("数据表名“%1”无效！").arg(name));
    // PostgreSQL folds unquoted names to lower case, so the given name is lowered and compared
    // with the stored one as it stands; a table created under a quoted name with capitals is not
    // found. For SQLite both sides are lowered, and the catalogue's spelling is returned.
    const QVariant found =
        connection.isPostgres()
            ? connection.scalar(
                  QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                 "current_schema() AND table_type = 'BASE TABLE' AND table_name = lower(?)"),
                  {name})
            : connection.scalar(
                  QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
                  {name});
    const QString real = found.toString();
    // The catalogue's spelling is what goes into ALTER TABLE, so it must pass the same check as
    // the name that was asked for.
    if (found.isNull() || !isPlainIdentifier(real))
        throw vdb::DbError(QStringLiteral("数据表“%1”不存在！").arg(name));
    return real;
}

// An empty result means that the column does not exist; callers decide by that whether to add or
// drop it.
QString catalogueColumnType(vdb::Connection &connection, const QString &table, const QString &column)
{
    // format_type includes the length or precision in the text. attnum above 0 leaves out system
    // columns, and attisdropped leaves out dropped ones, which PostgreSQL keeps in pg_attribute.
    if (connection.isPostgres())
        return connection
            .scalar(QStringLiteral("SELECT format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
                                   "JOIN pg_class c ON c.oid = a.attrelid "
                                   "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = current_schema() AND c.relname = lower(?) "
                                   "AND a.attname = lower(?) AND a.attnum > 0 AND NOT a.attisdropped"),
                    {table, column})
            .toString();
    // A column declared without a type reports an empty one; it still exists.
    QSqlQuery q = connection.exec(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE lower(name) = lower(?)"),
                                  {table, column});
    if (!q.next())
        return {};
    const QString type = q.value(0).toString();
    // An empty text here would make syncDefinition add a column that is already there.
    return type.isEmpty() ? QStringLiteral("(none)") : type;
}

bool typeFits(vdb::Dialect dialect, const QString &existingType, const QString &token)
{
    const QString existing = canonicalType(dialect, existingType);
    const QString wanted = canonicalType(dialect, vdb::columnTypeSql(token, dialect));
    if (existing == wanted)
        return true;
    static const QRegularExpression varchar(QStringLiteral("^varchar\\((\\d+)\\)$"));
    const auto e = varchar.match(existing);
    const auto w = varchar.match(wanted);
    // A wider text column will do: an existing varchar(100) fits a wanted varchar(50), while
    // varchar(30) does not. Other types, and a varchar without a length, fit just their exact
    // equal.
    return e.hasMatch() && w.hasMatch() && e.captured(1).toLongLong() >= w.captured(1).toLongLong();
}

// "a|b" becomes "|a|b|". An empty text stays empty instead of turning into bars around nothing,
// and a lone "|" already starts and ends with one, so it stays as it is.
QString EnsureBarDelimited(const QString &s)
{
    if (s.isEmpty())
        return s;
    QString out = s;
    if (!out.startsWith(QLatin1Char('|')))
        out.prepend(QLatin1Char('|'));
    if (!out.endsWith(QLatin1Char('|')))
        out.append(QLatin1Char('|'));
    return out;
}

// Takes the larger of the highest SortId and the row count, so rows with repeated or zero
// positions still leave room: three rows all at 0 give 3, and a new one can go to 4. An aggregate
// without GROUP BY returns one row even for no definitions, which gives 0.
int GetMaxSortId(vdb::Connection &connection, int tableId)
{
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT COALESCE(max(SortId), 0), count(*) FROM UserColumnsDetail WHERE TableID = ?"),
        {tableId});
    q.next();
    return std::max(q.value(0).toInt(), q.value(1).toInt());
}

// Moves the neighbours between the old and new place by one and leaves out the row itself, whose
// own SortId the caller stores. Moving a row from 5 to 2 turns 2, 3 and 4 into 3, 4 and 5; moving
// it from 2 to 5 turns 3, 4 and 5 into 2, 3 and 4.
void RenumberSortId(vdb::Connection &connection, int tableId, qint64 id, int newPos, int oldPos)
{
    if (newPos == oldPos)
        return;
    const int step = newPos < oldPos ? 1 : -1;
    connection.exec(QStringLiteral("UPDATE UserColumnsDetail SET SortId = SortId + ? "
                                   "WHERE TableID = ? AND Autoid <> ? AND SortId >= ? AND SortId <= ?"),
                    {step, tableId, id, std::min(newPos, oldPos), std::max(newPos, oldPos)});
}

qint64 addDefinition(vdb::Connection &connection, int tableId, const Definition &def)
{
    QString error;
    if (!columnToken(def.fieldType, def.fieldSize, &error))
        throw vdb::DbError(error);
    checkValues(def);
    return inTransaction(connection, [&] {
        const TableRow table = lockTable(connection, tableId);
        // Counted under the table's lock, so two clients adding at once cannot both take the last
        // free place.
        const int count =
            connection.scalar(QStringLiteral("SELECT count(*) FROM UserColumnsDetail WHERE TableID = ?"), {tableId})
                .toInt();
        if (count >= kMaxDefinitions)
            throw vdb::DbError(QStringLiteral("每个数据表最多只能定义%1个数据列！").arg(kMaxDefinitions));
        const int highest = GetMaxSortId(connection, tableId);
        // A position below 1 becomes the first and one too high is appended: with 4 as the
        // highest, 9 becomes 5.
        const int position = std::clamp(def.sortId, 1, highest + 1);

        QVariantList binds{tableId};
        binds << definitionBinds(def) << position;
        // The name starts empty because it is built from the id that this insert returns. Updated
        // starts at 0, which leaves the real column to syncDefinition.
        const qint64 id = connection.insertReturningId(
            QStringLiteral("INSERT INTO UserColumnsDetail (TableID, FieldName, FieldCaption, FieldType, FieldSize, "
                           "DataSource, DeviceId, GetValueCommand, MinValue, MaxValue, ExceedNormalValue, "
                           "ExceedDValue, ValueRange, MaxSaveTimes, DValue, Visable, ShowInSyncUpdateTable, PowerUser, "
                           "DisabledUser, Memo, SortId, MyLeft, MyTop, MyWidth, MyHeight, Updated) "
                           "VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, 0)"),
            binds);
        // Named after the identity this very insert received, so two administrators adding at once can never
        // produce a name that does not match its row.
        const QString prefix = table.syncTableName.isEmpty() ? QStringLiteral("Field") : QStringLiteral("SyncField");
        connection.exec(QStringLiteral("UPDATE UserColumnsDetail SET FieldName = ? WHERE Autoid = ?"),
                        {prefix + QString::number(id), id});
        // The row is treated as appended and then moved up. With 4 as the highest and position 2,
        // rows 2 to 4 become 3 to 5; when it goes to the end, both positions are equal and nothing
        // moves.
        RenumberSortId(connection, tableId, id, position, highest + 1);
        return id;
    });
}

void modifyDefinition(vdb::Connection &connection, qint64 id, const Definition &def)
{
    checkValues(def);
    inTransaction(connection, [&] {
        std::optional<DefinitionRow> row = readDefinition(connection, id);
        if (!row)
            throw vdb::DbError(QStringLiteral("该记录已被删除！"));
        lockTable(connection, row->tableId);
        // Read again under the table's lock: another administrator may have moved or synchronised it meanwhile.
        row = readDefinition(connection, id);
        if (!row)
            throw vdb::DbError(QStringLiteral("该记录已被删除！"));
        QString error;
        if (!row->updated && !columnToken(def.fieldType, def.fieldSize, &error))
            throw vdb::DbError(error);
        // The dialog offered the type while the column was not yet in the database; another client may have added it
        // since. Its type is fixed now, and the user is told so rather than finding the old type kept without a word.
        if (row->updated && !sameColumnType(*row, def))
            throw vdb::DbError(kTypeFixed);
        const int highest = GetMaxSortId(connection, row->tableId);
        // The row is already counted, so the last place is the highest itself, not one past it as
        // when adding. The inner max keeps the upper bound from falling below 1, for which
        // std::clamp is undefined.
        const int position = std::clamp(def.sortId, 1, std::max(1, highest));

        QVariantList binds = definitionBinds(def);
        binds << position << id;
        // The type and size of a column already in the database stay fixed, whatever the dialog sends.
        const int changed = connection.execAffected(
            QStringLiteral("UPDATE UserColumnsDetail SET FieldCaption = ?, "
                           "FieldType = CASE WHEN COALESCE(Updated, 0) = 1 THEN FieldType ELSE ? END, "
                           "FieldSize = CASE WHEN COALESCE(Updated, 0) = 1 THEN FieldSize ELSE ? END, "
                           "DataSource = ?, DeviceId = ?, GetValueCommand = ?, MinValue = ?, MaxValue = ?, "
                           "ExceedNormalValue = ?, ExceedDValue = ?, ValueRange = ?, MaxSaveTimes = ?, DValue = ?, "
                           "Visable = ?, ShowInSyncUpdateTable = ?, PowerUser = ?, DisabledUser = ?, Memo = ?, "
                           "SortId = ? WHERE Autoid = ?"),
            binds);
        if (changed != 1)
            throw vdb::DbError(QStringLiteral("该记录已被删除！"));
        // The UPDATE has already stored the new position, so the old one must come from the row
        // read before it.
        RenumberSortId(connection, row->tableId, id, position, row->sortId);
    });
}

void deleteDefinition(vdb::Connection &connection, qint64 id)
{
    inTransaction(connection, [&] {
        std::optional<DefinitionRow> row = readDefinition(connection, id);
        // A row that is already gone is no error here, unlike in modifyDefinition: the result the
        // caller wants has been reached.
        if (!row)
            return;
        const TableRow table = lockTable(connection, row->tableId);
        row = readDefinition(connection, id);
        if (!row)
            return;
        if (row->updated) {
            const QString column = checkedColumnName(row->fieldName);
            for (const QString &name : tablesOf(table)) {
                // catalogueTableName throws for a missing table, which would keep the definition
                // from ever being deleted, so such a table is passed over. A missing column is
                // passed over below in the same way.
                if (!connection.tableExists(name))
                    continue;
                const QString real = catalogueTableName(connection, name);
                if (!catalogueColumnType(connection, real, column).isEmpty())
                    connection.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(real, column));
            }
        }
        // Read before the DELETE, while the row still counts. Renumbering then acts as if the row
        // moved to the end: deleting position 2 of 4 turns 3 and 4 into 2 and 3.
        const int highest = GetMaxSortId(connection, row->tableId);
        connection.exec(QStringLiteral("DELETE FROM UserColumnsDetail WHERE Autoid = ?"), {id});
        RenumberSortId(connection, row->tableId, id, highest, row->sortId);
    });
}

// Takes no lock, so an id may be synchronised or deleted by someone else before it is used;
// syncDefinition then returns false. The join leaves out definitions without a table row, for
// which lockTable would throw. Ids come table by table in display order, so columns can be added
// in that order.
QList<qint64> pendingDefinitions(vdb::Connection &connection)
{
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT D.Autoid FROM UserColumnsDetail D JOIN UserColumnsMain M ON M.Autoid = D.TableID "
                       "WHERE COALESCE(D.Updated, 0) = 0 ORDER BY upper(M.TableName), M.Autoid, D.SortId, D.Autoid"));
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

// True means that this call claimed the definition and its column is in place in each table; false
// means that there was nothing to do.
bool syncDefinition(vdb::Connection &connection, qint64 id)
{
    return inTransaction(connection, [&] {
        std::optional<DefinitionRow> row = readDefinition(connection, id);
        if (!row)
            return false;
        // The table's lock, as adding, modifying and deleting take it: a delete running meanwhile either ends before
        // this (nothing left to add) or waits and then sees the column it must drop.
        const TableRow table = lockTable(connection, row->tableId);
        // Claimed under the lock: a second client synchronising at the same time waits and then finds nothing to do.
        if (connection.execAffected(QStringLiteral("UPDATE UserColumnsDetail SET Updated = 1 "
                                                   "WHERE Autoid = ? AND COALESCE(Updated, 0) = 0"),
                                    {id}) != 1)
            return false;
        row = readDefinition(connection, id);
        if (!row)
            return false;

        // Updated is already set but not yet committed, so a throw from here on leaves the
        // definition pending for another attempt.
        const QString column = checkedColumnName(row->fieldName);
        QString error;
        const std::optional<QString> token = columnToken(row->fieldType, row->fieldSize, &error);
        if (!token)
            throw vdb::DbError(QStringLiteral("%1：%2").arg(column, error));
        const QString type = vdb::columnTypeSql(*token, connection.dialect());
        for (const QString &name : tablesOf(table)) {
            // Unlike in deleteDefinition, a missing table stops the work here, because the column
            // would otherwise be marked as present where it is not.
            const QString real = catalogueTableName(connection, name);
            // An existing column whose type fits is taken over as it stands, with no ALTER.
            const QString existing = catalogueColumnType(connection, real, column);
            if (existing.isEmpty()) {
                connection.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(real, column, type));
            } else if (!typeFits(connection.dialect(), existing, *token)) {
                // Never dropped to be made anew: the column may hold data.
                throw vdb::DbError(QStringLiteral("数据表%1中已有列%2，其类型%3与定义的类型%4不符！")
                                       .arg(name, column, existing, row->fieldType));
            }
        }
        return true;
    });
}

QString programFolder()
{
    // The module libraries live in the program's folder, so the folder of this library's own path is the program's.
    const QString dir = QFileInfo(LibraryPath(QStringLiteral("Quillan"))).absolutePath();
    // Callers append a file or folder name directly, so the result must end in a slash; the root
    // folder already does.
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString driverFolder()
{
    return programFolder() + QStringLiteral("drivers");
}

// Replaces environment variables first and %AppPath% afterwards. Null means that the result is
// longer than kMaxPathLength.
std::optional<QString> ExpandAppPath(const QString &s, const QString &appPath)
{
    static const QRegularExpression variable(QStringLiteral("%([^%]+)%"));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString expanded;
    qsizetype from = 0;
    for (auto it = variable.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The result is built from pieces of s, so percent signs inside an inserted value are not
        // looked up as variables again.
        expanded += s.mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        // An unknown name goes back with its percent signs, which is how %AppPath% reaches the
        // replacement below; an environment variable of that exact name would win. A variable set
        // to nothing is replaced by nothing.
        expanded += env.contains(name) ? env.value(name) : m.captured(0);
        from = m.capturedEnd();
    }
    expanded += s.mid(from);
    if (expanded.size() > kMaxPathLength)
        return std::nullopt;
    expanded.replace(QStringLiteral("%AppPath%"), appPath, Qt::CaseInsensitive);
    // Measured again because the program's path may be longer than the placeholder it replaced.
    if (expanded.size() > kMaxPathLength)
        return std::nullopt;
    return expanded;
}

std::optional<QString> driverLibraryPath(const QString &expanded, QString *error, const QString &folder)
{
    auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString path = expanded.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || path.contains(QChar(0)))
        return refuse(QStringLiteral("驱动程序文件名无效！"));
    // A relative path is taken from the program's folder, not from the working directory; an
    // absolute one is used as it is.
    QFileInfo file(QDir(programFolder()), path);
    // A name that is no existing file is tried as a Linux library in the same folder:
    // drivers\Meter.dll and drivers/Meter both lead to drivers/libMeter.so. A name already ending
    // in .so is not changed.
    if (!file.isFile()) {
        QString base = file.fileName();
        if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
            base.chop(4);
        if (!base.isEmpty() && !base.endsWith(QLatin1String(".so")))
            file = QFileInfo(QDir(file.absolutePath()), QStringLiteral("lib") + base + QStringLiteral(".so"));
    }
    // Resolves links and ".." and gives an empty text for a missing file, so the folder test below
    // judges the real target, and the caller gets that same path back.
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return refuse(QStringLiteral("找不到驱动程序文件：%1").arg(expanded));
    const QString allowed = QFileInfo(folder).canonicalFilePath();
    // The added slash makes the folder name match whole: a file in drivers2 does not count as
    // being in drivers.
    if (allowed.isEmpty() || !real.startsWith(allowed + QLatin1Char('/')))
        return refuse(QStringLiteral("驱动程序必须放在程序目录的drivers文件夹中：%1").arg(expanded));
    return real;
}

} // namespace fielddefs
