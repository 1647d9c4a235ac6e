/*
 * Holds the rows of a query, or of an in-memory table, behind a cursor, and writes the edited row
 * back to one table. Opening reads everything over the shared connection, or, when lazy, streams
 * from a reader session of its own: through a cursor or statement, or in ordered chunks that
 * continue from the last row's keys. An edit works on m_buffer, and post copies it into the stored
 * row after the database has accepted it. Positions count visible rows and raw indexes count
 * stored ones; a filter maps between them through m_visible. Signals keep views in step, and
 * disableControls holds them back until one catch-up at the end.
 */
#include "dataset/dataset.h"

#include "db/connection.h"

#include <QAtomicInteger>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace vds {

namespace {

// The keys of m_byName, m_tableColumns and m_fieldHandlers are folded with this, so every look-up
// in them has to fold its name too.
QString lower(const QString &s)
{
    return s.toLower();
}

FieldType fromDeclared(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.isEmpty())
        return FieldType::Unknown;
    // The order of the tests matters: BIGINT also contains INT, so it is tested first. Matching by
    // part lets VARCHAR(50) count as a string through CHAR. A type that matches nothing becomes a
    // string; an absent one gives Unknown, which sends buildFields to the type of the value
    // instead.
    if (t.contains(QLatin1String("BIGINT")))
        return FieldType::LargeInt;
    if (t.contains(QLatin1String("BOOL")))
        return FieldType::Boolean;
    if (t.contains(QLatin1String("INT")) || t == QLatin1String("BIT"))
        return FieldType::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) || t.contains(QLatin1String("CLOB")))
        return FieldType::String;
    if (t.contains(QLatin1String("DATETIME")) || t.contains(QLatin1String("TIMESTAMP")))
        return FieldType::DateTime;
    if (t == QLatin1String("DATE"))
        return FieldType::Date;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")) ||
        t.contains(QLatin1String("NUMERIC")) || t.contains(QLatin1String("DECIMAL")) ||
        t.contains(QLatin1String("MONEY")))
        return FieldType::Float;
    if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("IMAGE")) || t.contains(QLatin1String("BYTEA")))
        return FieldType::Bytes;
    return FieldType::String;
}

FieldType fromMetaType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return FieldType::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldType::LargeInt;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QDate:
        return FieldType::Date;
    case QMetaType::QDateTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Bytes;
    default:
        return FieldType::String;
    }
}

sqlite3_stmt *sqliteStatement(const QSqlQuery *query)
{
    if (!query || !query->result())
        return nullptr;
    // Drivers hand out their native handle in a QVariant, so its type name tells whether this is
    // an SQLite statement; for another driver the result is null. The statement still belongs to
    // the query and must not be finalized by the caller.
    const QVariant h = query->result()->handle();
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0)
        return *static_cast<sqlite3_stmt *const *>(h.constData());
    return nullptr;
}

[[noreturn]] void fail(const QString &text)
{
    throw vdb::DbError(text);
}

QString rowKeyText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // The same key may arrive as an integer from one query and as a double from another. A whole
    // double is written without its fraction, so 5.0 and 5 both give "5", while 5.5 stays as it
    // is.
    if (v.metaType().id() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == qint64(d))
            return QString::number(qint64(d));
    }
    return v.toString();
}

} // namespace

// ---------------------------------------------------------------------------------------------- LookupList

std::shared_ptr<LookupList> LookupList::load(vdb::Connection &connection, const QString &sql, const QString &keyField,
                                             const QVariantList &binds)
{
    auto list = std::make_shared<LookupList>();
    QSqlQuery q = connection.exec(sql, binds);
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        list->m_fields.append(r.fieldName(i));
    list->m_key = list->fieldIndex(keyField);
    // A missing key field is reported here, where its name is known; otherwise every later look-up
    // would come back empty.
    if (list->m_key < 0)
        fail(QStringLiteral("查找列表没有字段 %1").arg(keyField));
    while (q.next()) {
        QVariantList row;
        row.reserve(r.count());
        for (int i = 0; i < r.count(); ++i)
            row.append(q.value(i));
        list->m_rows.push_back(std::move(row));
    }
    list->index();
    return list;
}

std::shared_ptr<LookupList> LookupList::fromRows(const QStringList &fields, const QString &keyField,
                                                 const QList<QVariantList> &rows)
{
    auto list = std::make_shared<LookupList>();
    list->m_fields = fields;
    list->m_key = list->fieldIndex(keyField);
    if (list->m_key < 0)
        fail(QStringLiteral("查找列表没有字段 %1").arg(keyField));
    for (const QVariantList &r : rows)
        list->m_rows.push_back(r);
    list->index();
    return list;
}

void LookupList::index()
{
    m_byKey.clear();
    // Walks backwards so that the first row with a key is inserted last and wins. With key 7 in
    // rows 0 and 3, row 3 goes in first and row 0 then replaces it.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i)
        m_byKey.insert(rowKeyText(m_rows[i].value(m_key)), i);
}

int LookupList::fieldIndex(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant LookupList::value(const QVariant &key, const QString &field) const
{
    // A null key, an unknown key and an unknown field all give an empty value, not an error, so a
    // listing with dangling references still displays.
    if (key.isNull())
        return {};
    const auto it = m_byKey.constFind(rowKeyText(key));
    if (it == m_byKey.cend())
        return {};
    return at(it.value(), field);
}

bool LookupList::contains(const QVariant &key) const
{
    return !key.isNull() && m_byKey.contains(rowKeyText(key));
}

QVariant LookupList::at(int row, const QString &field) const
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= count() || f < 0)
        return {};
    return m_rows[row].value(f);
}

// ---------------------------------------------------------------------------------------------- Field

QString Field::name() const
{
    return m_ds->fieldDef(m_index).name;
}

FieldType Field::type() const
{
    return m_ds->fieldDef(m_index).type;
}

QVariant Field::value() const
{
    return m_ds->value(m_index);
}

bool Field::isNull() const
{
    return value().isNull();
}

QString Field::asString() const
{
    return DataSet::displayText(value(), type());
}

int Field::asInteger() const
{
    const QVariant v = value();
    // Rounds to the nearest whole number, so 2.6 reads as 3.
    if (v.metaType().id() == QMetaType::Double)
        return int(qRound64(v.toDouble()));
    return v.toInt();
}

qint64 Field::asLargeInt() const
{
    return value().toLongLong();
}

double Field::asFloat() const
{
    return value().toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    // QVariant takes nearly any non-empty text as true, so a field holding "no" would count as
    // set. Here text is true for "true" in any case and for "1", and false otherwise.
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               v.toString() == QLatin1String("1");
    return v.toBool();
}

QDate Field::asDate() const
{
    return vdb::Connection::toDateTime(value()).date();
}

QDateTime Field::asDateTime() const
{
    return vdb::Connection::toDateTime(value());
}

void Field::setValue(const QVariant &value) const
{
    m_ds->setValue(m_index, value);
}

// ---------------------------------------------------------------------------------------------- reader session

// Lazy sets stream from a session of their own: on the shared connection another statement would discard a
// PostgreSQL row stream, and an open SQLite statement would pin the shared connection to an old snapshot.
// On PostgreSQL the rows of a set with no order come from a cursor in batches: a prepared statement would be read whole
// before its first row, and closing an unfinished row stream would read the rest of it. An ordered set reads chunks of
// a bounded size, each read whole.
struct DataSet::Reader
{
    QString name;
    std::unique_ptr<QSqlQuery> owned;
    QSqlQuery *query = nullptr; // the owned one, or one the data set keeps prepared
    bool cursor = false;
    // An ordered set: each chunk is a statement of its own, read on from the key values of the last row read.
    bool paged = false;
    bool fieldsBuilt = false;
    QVariantList last;  // empty before the first row
    QVector<int> keyAt; // result column of each order key
    int batch = 0;      // rows the last FETCH asked for
    int fetched = 0;    // rows read from it so far
    // The session stays open for the data set's next listing; only the statement (and the cursor's transaction) ends.
    // A kept statement is reset, which ends its read of the database as finalizing it would.
    ~Reader()
    {
        // A query that is not the owned one belongs to m_keptStatements, so it is reset and not
        // deleted.
        if (query && query != owned.get())
            query->finish();
        owned.reset();
        // The cursor was declared in a transaction on a session that lives on, so the transaction
        // has to end here; the next BEGIN would otherwise meet one still open. Passing false to
        // database() keeps a closed session from being opened just for this.
        if (cursor) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        }
    }
};

namespace {

// A value as PostgreSQL listings take it: date-times as the connection binds them, the text of the local date-time
// with no time zone to shift it (and its milliseconds when there are any: a list read on from its last row's date must
// not read again the rows of that second before it); flags as small integers.
QVariant postgresValue(const QVariant &v)
{
    if (v.isNull())
        return v;
    const int type = v.metaType().id();
    if (type == QMetaType::QDateTime || type == QMetaType::QDate) {
        const QDateTime at = type == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        QString text = vdb::Connection::dateTimeText(at);
        // The milliseconds are padded to three digits: 7 ms becomes ".007", where ".7" would mean
        // 700 ms.
        if (at.time().msec() != 0)
            text += QStringLiteral(".%1").arg(at.time().msec(), 3, 10, QLatin1Char('0'));
        return text;
    }
    if (type == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v;
}

// The statement with each '?' outside a quoted literal replaced by the driver's literal of its value (a DECLARE
// cannot take parameters). Text is escaped by the driver, so it stays a value.
QString inlineBinds(const QString &sql, const QVariantList &binds, const QSqlDriver &driver)
{
    QString out;
    out.reserve(sql.size() + 16 * binds.size());
    bool quoted = false;
    int next = 0;
    for (const QChar ch : sql) {
        // A doubled quote inside a literal flips the flag twice, so the scan is still inside the
        // literal after it.
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        // The value goes straight to the output and is not scanned again, so a question mark
        // inside a bound text is not taken for another placeholder. Placeholders beyond the number
        // of values are copied unchanged.
        if (ch == QLatin1Char('?') && !quoted && next < binds.size()) {
            const QVariant v = postgresValue(binds.at(next++));
            if (v.isNull()) {
                out += QStringLiteral("NULL");
            } else {
                // The field carries the value's type, by which the driver chooses between a quoted
                // text and a bare number.
                QSqlField f(QString(), v.metaType());
                f.setValue(v);
                out += driver.formatValue(f);
            }
            continue;
        }
        out += ch;
    }
    return out;
}

// Reader sessions of data sets that went away, kept open for the next data set on the same connection: a session
// costs a login and the driver's setting-up round trips (milliseconds on a server), and every window that opens
// lists a new one. Sessions of a connection that closed are closed with it.
struct IdleReader
{
    QString source;
    QString session;
    // A Qt database connection belongs to the thread that opened it, so readerSession takes an
    // idle session over only on this same thread.
    QThread *thread;
    quint64 schemaChanges; // as far as the session's idea of the tables is known to be current
};

// Guards g_idle, which data sets on several threads may use.
QMutex g_idleMutex;
std::vector<IdleReader> g_idle;
constexpr int kIdlePerSource = 4;

void closeSession(const QString &name)
{
    {
        // The inner scope destroys the QSqlDatabase handle before removeDatabase runs; Qt
        // complains about removing a connection that still has handles. Queries on the session
        // must be gone before this call for the same reason.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Takes out the idle sessions of sources that are gone (and of `source`, when given); they are closed by the caller.
std::vector<QString> takeStale(const QString &source)
{
    // The caller must hold g_idleMutex. Sessions are just collected here, because closing one may
    // wait on a server and must not block other threads on the lock.
    std::vector<QString> out;
    for (auto it = g_idle.begin(); it != g_idle.end();) {
        if (it->source == source || !QSqlDatabase::contains(it->source)) {
            out.push_back(it->session);
            it = g_idle.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace

namespace {

bool wordChar(const QString &sql, int i)
{
    // Positions before the start and past the end are not word characters, so both ends of the
    // statement count as word boundaries.
    return i >= 0 && i < sql.size() && (sql.at(i).isLetterOrNumber() || sql.at(i) == QLatin1Char('_'));
}

// Where `word` stands in the statement outside brackets and quoted text; -1 when it does not.
int topLevelWord(const QString &sql, QLatin1String word)
{
    // In "SELECT a FROM (SELECT b FROM t WHERE b > 1) x WHERE a = 2" the first WHERE is met at
    // depth 1 and passed over, and the position of the second is returned. The test of the
    // neighbouring characters keeps a column such as GROUP_ID from matching GROUP.
    int depth = 0;
    bool quoted = false;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar ch = sql.at(i);
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && !wordChar(sql, i - 1) && !wordChar(sql, i + int(word.size())) &&
                 QStringView(sql).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A session that does not answer has lost its server (an outage, a restart, its backend ended by an administrator).
bool sessionAnswers(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::database(name, false);
    return db.isOpen() && QSqlQuery(db).exec(QStringLiteral("SELECT 1"));
}

} // namespace

void DataSet::dropIdleReaders(const QString &connectionName)
{
    // The names are gathered under the lock and the sessions closed after it is released.
    std::vector<QString> stale;
    {
        QMutexLocker lock(&g_idleMutex);
        stale = takeStale(connectionName);
    }
    for (const QString &name : stale)
        closeSession(name);
}

// ---------------------------------------------------------------------------------------------- DataSet

DataSet::DataSet(QObject *parent)
    : QObject(parent)
{
}

DataSet::~DataSet()
{
    // The reader goes first because its query may point into m_keptStatements, and the statements
    // go before the session they were prepared on.
    closeReader();
    m_keptStatements.clear();
    if (!m_session.isEmpty() && QSqlDatabase::database(m_session, false).isOpen()) {
        QMutexLocker lock(&g_idleMutex);
        const auto same = std::count_if(g_idle.begin(), g_idle.end(),
                                        [this](const IdleReader &r) { return r.source == m_sessionSource; });
        // The session is parked when fewer than four are idle for this source and the source
        // connection still exists. Clearing m_session hands it over, so the call below finds
        // nothing to close; otherwise that call closes it.
        if (same < kIdlePerSource && QSqlDatabase::contains(m_sessionSource)) {
            g_idle.push_back({m_sessionSource, m_session, QThread::currentThread(), m_sessionSchema});
            m_session.clear();
        }
    }
    dropReaderSession();
}

void DataSet::dropReaderSession()
{
    // Reader, kept statements and session are released in this order, since each depends on the
    // next.
    closeReader();
    m_keptStatements.clear();
    if (m_session.isEmpty())
        return;
    closeSession(m_session);
    m_session.clear();
}

bool DataSet::freshSchema(QSqlQuery &q)
{
    // A kept session has not seen columns added or dropped since through another connection. A statement prepared
    // now would be made for the old columns and then made again by SQLite for the new ones, which Qt's driver does
    // not expect; reading the catalogue first makes the session load the tables anew.
    // PostgreSQL makes its plans again itself, but refuses to run a kept statement whose columns changed.
    const quint64 now = vdb::Connection::schemaChanges();
    if (m_sessionSchema == now)
        return true;
    // Statements prepared against the earlier tables are dropped before the catalogue is read, on
    // both engines.
    m_keptStatements.clear();
    if (!m_connection->isPostgres()) {
        if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")))
            return false;
        q.finish();
    }
    // Recorded after the catalogue was read, so a failed read is tried again at the next use.
    m_sessionSchema = now;
    return true;
}

bool DataSet::keepStatement(Reader &reader, const QString &sql, bool *reused)
{
    // The list runs from the least to the most recently used statement, and its last element is
    // the one now in use. Binding values, executing and resetting are left to the caller.
    constexpr std::size_t kKept = 4;
    auto it = std::find_if(m_keptStatements.begin(), m_keptStatements.end(),
                           [&sql](const auto &kept) { return kept.first == sql; });
    if (reused)
        *reused = it != m_keptStatements.end();
    if (it == m_keptStatements.end()) {
        // When preparing fails, the query stays with the reader, so the caller can still read its
        // error.
        if (!reader.owned->prepare(sql))
            return false;
        // With four statements kept, the one unused for longest makes room.
        if (m_keptStatements.size() == kKept)
            m_keptStatements.erase(m_keptStatements.begin());
        // Ownership moves to the list and reader.owned becomes null; reader.query, set below, is
        // then a plain pointer, which is why the reader's destructor resets such a query and does
        // not delete it.
        m_keptStatements.emplace_back(sql, std::move(reader.owned));
    } else {
        // Moves the found statement to the end: reusing B in A, B, C, D gives A, C, D, B, so A is
        // still the next to go.
        std::rotate(it, it + 1, m_keptStatements.end());
    }
    reader.query = m_keptStatements.back().second.get();
    return true;
}

std::unique_ptr<QSqlQuery> DataSet::takeKept(QSqlQuery *query)
{
    // Gives ownership back to the caller, so the statement is no longer reused but its error can
    // still be read. The result is null when the query is not a kept one.
    std::unique_ptr<QSqlQuery> out;
    for (auto it = m_keptStatements.begin(); it != m_keptStatements.end(); ++it)
        if (it->second.get() == query) {
            out = std::move(it->second);
            m_keptStatements.erase(it);
            break;
        }
    return out;
}

QString DataSet::readerSession()
{
    // A session of its own per data set, opened once (a new one when the data set moves to another connection).
    if (!m_session.isEmpty() && m_sessionSource != m_connection->connectionName())
        dropReaderSession();
    if (m_session.isEmpty()) {
        const QString source = m_connection->connectionName();
        std::vector<QString> stale;
        {
            QMutexLocker lock(&g_idleMutex);
            // Sessions whose source connection is gone are swept out on the way and closed once
            // the lock is released.
            stale = takeStale(QString());
            for (auto it = g_idle.begin(); it != g_idle.end(); ++it)
                if (it->source == source && it->thread == QThread::currentThread()) {
                    m_session = it->session;
                    m_sessionSource = source;
                    // The count travels with the session, so freshSchema notices tables that
                    // changed while it lay idle.
                    m_sessionSchema = it->schemaChanges;
                    g_idle.erase(it);
                    break;
                }
        }
        for (const QString &name : stale)
            closeSession(name);
    }
    if (m_session.isEmpty()) {
        static QAtomicInteger<quint32> counter;
        // Qt identifies connections by name across the whole process, so the counter gives each
        // new session a name of its own.
        m_session = QStringLiteral("vds-reader-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
        m_sessionSource = m_connection->connectionName();
        m_sessionSchema = vdb::Connection::schemaChanges();
        // This copies the connection settings without opening anything; the session is opened
        // below.
        QSqlDatabase::cloneDatabase(m_sessionSource, m_session);
    }
    QSqlDatabase db = QSqlDatabase::database(m_session, false);
    if (!db.isOpen()) {
        if (!db.open()) {
            // The text is taken before the session is dropped, as that removes the connection it
            // comes from.
            const QString text = db.lastError().text();
            dropReaderSession();
            fail(QStringLiteral("连接失败：%1").arg(text));
        }
        // A reader wants the first rows of a cursor. PostgreSQL compiles a statement it deems costly (a look-up per
        // listed row over a large table, say) before the first row, which takes longer than reading a screen of rows.
        if (db.driverName() == QLatin1String("QPSQL"))
            QSqlQuery(db).exec(QStringLiteral("SET jit = off"));
    }
    return m_session;
}

void DataSet::setSql(const QString &sql, const QVariantList &binds)
{
    // Nothing is read here. An open listing goes on using both members, in recordCount and in the
    // statement of each further chunk, so they should be replaced while the set is closed, as
    // relist does.
    m_sql = sql;
    m_binds = binds;
}

void DataSet::setUpdateTable(const QString &table, const QString &keyField)
{
    m_table = table;
    m_keyField = keyField;
    // The cached columns belong to the former table; writeRow reads them anew when the set is
    // empty.
    m_tableColumns.clear();
}

void DataSet::addField(const QString &name, FieldType type, int size)
{
    // Raising the count makes the fields remembered for earlier listings miss, so the next open
    // builds them with this declaration.
    ++m_declaredChanges;
    // Declaring a name a second time changes its type and size but keeps its caption and read-only
    // flag.
    for (FieldDef &d : m_declared)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0) {
            d.type = type;
            d.size = size;
            return;
        }
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    m_declared.append(d);
}

void DataSet::addLookupField(const QString &name, const QString &keyField, std::shared_ptr<LookupList> list,
                             const QString &resultField)
{
    FieldDef d;
    d.name = name;
    d.kind = FieldKind::Lookup;
    d.type = FieldType::String;
    d.readOnly = true;
    d.keyField = keyField;
    // The list is shared, so several fields or data sets can use one copy. The value is looked up
    // at each read and is not stored in the rows.
    d.lookup = std::move(list);
    d.resultField = resultField;
    m_declared.append(d);
    ++m_declaredChanges;
}

void DataSet::addCalculatedField(const QString &name, FieldType type, std::function<QVariant(const DataSet &)> calc)
{
    FieldDef d;
    d.name = name;
    d.kind = FieldKind::Calculated;
    d.type = type;
    d.readOnly = true;
    // The function runs at each read, with value() pointed at the row being computed; see
    // computed.
    d.calculate = std::move(calc);
    m_declared.append(d);
    ++m_declaredChanges;
}

void DataSet::setFieldReadOnly(const QString &name, bool readOnly)
{
    ++m_declaredChanges;
    for (FieldDef &d : m_declared)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            d.readOnly = readOnly;
    const int i = indexOf(name);
    if (i >= 0)
        m_fields[i].readOnly = readOnly;
    // A name that is neither declared nor in the open listing is remembered with type Unknown.
    // When buildFields later meets a column of that name it takes over the flag and leaves the
    // column's own type alone.
    if (i < 0 && std::none_of(m_declared.begin(), m_declared.end(),
                              [&](const FieldDef &d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; })) {
        FieldDef d;
        d.name = name;
        d.type = FieldType::Unknown;
        d.readOnly = readOnly;
        m_declared.append(d);
    }
}

void DataSet::setFieldCaption(const QString &name, const QString &caption)
{
    for (FieldDef &d : m_declared)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0 && d.caption != caption) {
            d.caption = caption;
            ++m_declaredChanges;
        }
    // The fields are shared with the ones remembered for their statement: written only when the caption is new,
    // and remembered with it.
    const int i = indexOf(name);
    if (i >= 0 && m_fields.at(i).caption != caption) {
        m_fields[i].caption = caption;
        rememberFields();
    }
}

void DataSet::rememberFields()
{
    // Updates the entry of the statement now open. An entry built under other declarations does
    // not match and is left to be rebuilt.
    for (BuiltFields &b : m_builtFields)
        if (b.sql == m_sql && b.declared == m_declaredChanges && b.dataFields == m_dataFields)
            b.fields = m_fields;
}

int DataSet::indexOf(const QString &name) const
{
    // Names are matched without regard to case, and an unknown name gives -1.
    return m_byName.value(lower(name), -1);
}

QStringList DataSet::fieldNames() const
{
    QStringList out;
    for (const FieldDef &d : m_fields)
        out.append(d.name);
    return out;
}

Field DataSet::field(const QString &name)
{
    const int i = indexOf(name);
    if (i < 0)
        fail(QStringLiteral("字段 %1 不存在").arg(name));
    // The result holds an index and not the name, so it should not be kept across an opening that
    // may bring other columns.
    return Field(this, i);
}

void DataSet::buildFields(const QSqlRecord &record, const QSqlQuery *query)
{
    // A statement listed again (new values, the same text) has the fields it had, unless the tables, the declared
    // fields or the names changed, or a type came from the first row's values instead of the tables: reading the
    // declared types and indexing the names again costs as much as reading a row of a wide listing.
    const quint64 schema = vdb::Connection::schemaChanges();
    if (record.count() > 0) {
        const auto it = std::find_if(m_builtFields.begin(), m_builtFields.end(), [&](const BuiltFields &b) {
            if (b.sql != m_sql || b.schema != schema || b.declared != m_declaredChanges ||
                b.dataFields != record.count())
                return false;
            // The names are compared as well as the text, because a statement with * can return
            // other columns under the same text.
            for (int i = 0; i < b.dataFields; ++i)
                if (b.fields.at(i).name != record.fieldName(i))
                    return false;
            return true;
        });
        if (it != m_builtFields.end()) {
            m_fields = it->fields;
            m_byName = it->byName;
            m_dataFields = it->dataFields;
            return;
        }
    }
    m_fields.clear();
    m_byName.clear();
    sqlite3_stmt *stmt = sqliteStatement(query);
    // Says whether the types may be remembered. An SQLite expression has no declared type, so its
    // type comes from the value in the first row and may differ at the next listing.
    bool settled = record.count() > 0;
    for (int i = 0; i < record.count(); ++i) {
        FieldDef d;
        d.name = record.fieldName(i);
        d.originTable = record.field(i).tableName();
        FieldType t = FieldType::Unknown;
        // SQLite gives no declared type for a computed column; the conversion then yields an empty
        // text, and so Unknown.
        if (stmt)
            t = fromDeclared(QString::fromUtf8(sqlite3_column_decltype(stmt, i)));
        if (t == FieldType::Unknown) {
            t = fromMetaType(record.field(i).metaType().id());
            // Without an SQLite statement the driver's column type is good for the whole result,
            // so the fields can still be remembered.
            settled = settled && !stmt;
        }
        d.type = t;
        // Qt reports an unknown length as a negative number, which is stored as 0.
        d.size = qMax(0, record.field(i).length());
        m_fields.append(d);
    }
    if (record.count() == 0) { // in-memory: the declared data fields are the columns
        for (const FieldDef &d : std::as_const(m_declared))
            if (d.kind == FieldKind::Data && d.type != FieldType::Unknown)
                m_fields.append(d);
    }
    // The dividing line for every index: below it the value is stored in the rows and the edit
    // buffer, from it on it is a look-up or calculated field that computed works out.
    m_dataFields = m_fields.size();
    // When two columns share a name, the name leads to the first. In "SELECT a.id, b.id" the name
    // id gives index 0, and the second column can be reached by index alone.
    for (int i = 0; i < m_fields.size(); ++i)
        if (!m_byName.contains(lower(m_fields[i].name)))
            m_byName.insert(lower(m_fields[i].name), i);
    // Declarations are laid over the columns found: a known type, a positive size and a caption
    // replace what the query gave, while read-only can be added but not taken away. A declared
    // data field that the query does not return is left out.
    for (const FieldDef &d : std::as_const(m_declared)) {
        const int i = m_byName.value(lower(d.name), -1);
        if (d.kind == FieldKind::Data) {
            if (i >= 0) {
                if (d.type != FieldType::Unknown)
                    m_fields[i].type = d.type;
                if (d.size > 0)
                    m_fields[i].size = d.size;
                m_fields[i].readOnly = m_fields[i].readOnly || d.readOnly;
                if (!d.caption.isEmpty())
                    m_fields[i].caption = d.caption;
            }
            continue;
        }
        // A real column hides a computed field of the same name.
        if (i >= 0)
            continue;
        m_fields.append(d);
        m_byName.insert(lower(d.name), m_fields.size() - 1);
    }
    constexpr std::size_t kBuilt = 4;
    // An entry for this text did not match above, so it is out of date and goes before the new one
    // is added. If the types are not settled, nothing takes its place.
    m_builtFields.erase(std::remove_if(m_builtFields.begin(), m_builtFields.end(),
                                       [this](const BuiltFields &b) { return b.sql == m_sql; }),
                        m_builtFields.end());
    if (!settled)
        return;
    // At most four statements are remembered, and the oldest entry makes room.
    if (m_builtFields.size() == kBuilt)
        m_builtFields.erase(m_builtFields.begin());
    m_builtFields.push_back({m_sql, schema, m_declaredChanges, m_dataFields, m_fields, m_byName});
}

void DataSet::open()
{
    if (isOpen())
        return;
    if (m_sql.isEmpty())
        fail(QStringLiteral("数据集没有查询语句"));
    if (!m_connection)
        fail(QStringLiteral("数据集没有数据库连接"));
    // PostgreSQL listings carry their values inside the statement, where a NUL would cut it short.
    vdb::checkBoundTexts(m_binds);
    // Fired before any state changes, so a handler that throws leaves the set closed as it was.
    fireEvent(beforeOpen);
    m_memory = false;
    m_rows.clear();
    m_visible.clear();
    m_countCache = -1;
    m_atEnd = false;
    closeReader();
    // Three ways to read: ordered lazy sets in chunks, other lazy sets from one running cursor or
    // statement, and the rest completely over the shared connection. The set counts as open only
    // when m_state is set further down, so a failure in between leaves it inactive.
    if (m_lazy && !m_orderKeys.isEmpty()) {
        auto reader = std::make_unique<Reader>();
        reader->paged = true;
        reader->name = readerSession();
        // Stored before the fetch, as readChunk works on m_reader.
        m_reader = std::move(reader);
        // Views hear of the first chunk through the reset below.
        ++m_disabled;
        try {
            fetchRows(m_chunk);
        } catch (...) {
            --m_disabled;
            m_pendingReset = false;
            closeReader();
            throw;
        }
        --m_disabled;
        // Clears the reset that the fetch noted while signals were held back; notifyReset below
        // tells the views once.
        m_pendingReset = false;
    } else if (m_lazy) {
        std::unique_ptr<Reader> reader;
        bool ok = false;
        // A session that died since its last listing (a server restart) is opened again once.
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            reader = std::make_unique<Reader>();
            reader->name = readerSession();
            reader->owned = std::make_unique<QSqlQuery>(QSqlDatabase::database(reader->name, false));
            reader->query = reader->owned.get();
            // Forward-only keeps Qt from caching the rows in the query as well; they are stored in
            // m_rows.
            reader->query->setForwardOnly(true);
            if (m_connection->isPostgres()) {
                QSqlQuery &q = *reader->query;
                // The cursor lives in a transaction of the reader's own session.
                reader->cursor = true;
                ok = q.exec(QStringLiteral("BEGIN")) &&
                     q.exec(QStringLiteral("DECLARE vds_cursor NO SCROLL CURSOR FOR ") +
                            inlineBinds(m_sql, m_binds, *q.driver()));
                if (ok) {
                    reader->batch = m_chunk;
                    // The first batch is fetched here because its result also carries the column
                    // list that buildFields needs.
                    ok = q.exec(QStringLiteral("FETCH FORWARD %1 FROM vds_cursor").arg(reader->batch));
                }
            } else if (freshSchema(*reader->query)) {
                ok = keepStatement(*reader, m_sql);
                QSqlQuery &q = *reader->query;
                for (int i = 0; ok && i < m_binds.size(); ++i)
                    q.bindValue(i, m_binds.at(i));
                ok = ok && q.exec();
                // A kept statement that failed is not trusted again.
                if (!ok && reader->query != reader->owned.get())
                    reader->owned = takeKept(reader->query);
            }
            // Copied now, as dropping the reader destroys the query that holds it.
            const QSqlError error = reader->query->lastError();
            // Just the first attempt may be repeated, and just when the connection itself has
            // failed. An error in the statement goes straight to the caller, since a new session
            // would give the same one. The idle sessions of this source are dropped too, so the
            // second attempt does not pick up another dead one.
            if (!ok && attempt == 0 && (error.type() == QSqlError::ConnectionError || !sessionAnswers(reader->name))) {
                reader.reset();
                dropReaderSession();
                dropIdleReaders(m_connection->connectionName());
                continue;
            }
            if (!ok)
                fail(error.databaseText().isEmpty() ? error.text() : error.databaseText());
        }
        QSqlQuery &q = *reader->query;
        // PostgreSQL's column types come with the first batch; SQLite's from the statement's declared types.
        buildFields(q.record(), m_connection->isPostgres() ? nullptr : &q);
        m_reader = std::move(reader);
        // Views hear of the first chunk through the reset below.
        ++m_disabled;
        try {
            fetchRows(m_chunk);
        } catch (...) {
            --m_disabled;
            m_pendingReset = false;
            throw;
        }
        --m_disabled;
        m_pendingReset = false;
    } else {
        readAllShared();
    }
    m_state = State::Browse;
    // The cursor stands on the first row, or at -1 when there is none; -1 is the "no current
    // record" that value() tests for.
    m_pos = visibleCount() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = visibleCount() == 0;
    m_buffer.clear();
    // Views are reset before the handlers run, so a handler that moves the cursor or edits finds
    // them already showing the new rows.
    notifyReset();
    emit stateChanged();
    fireEvent(afterOpen);
    fireEvent(afterScroll);
}

void DataSet::readAllShared()
{
    std::optional<QSqlQuery> fresh;
    if (!m_keepStatement)
        fresh.emplace(m_connection->exec(m_sql, m_binds));
    // The cached query belongs to the connection and is used by reference, so it has to be read
    // out and finished here before anyone runs it again.
    QSqlQuery &q = fresh ? *fresh : m_connection->execCached(m_sql, m_binds);
    buildFields(q.record(), &q);
    const int n = m_dataFields;
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        m_rows.push_back(std::move(row));
    }
    q.finish();
    m_atEnd = true;
    // The filter is applied once all rows are in, which gives m_visible in a single pass.
    if (m_filter)
        applyFilter();
}

void DataSet::createDataSet()
{
    close();
    m_memory = true;
    m_rows.clear();
    m_visible.clear();
    // An empty record makes buildFields take the declared data fields as the columns, so they have
    // to be declared before this call.
    buildFields(QSqlRecord(), nullptr);
    // No reader stands behind the rows, so nothing may try to fetch more.
    m_atEnd = true;
    m_countCache = -1;
    m_state = State::Browse;
    m_pos = -1;
    m_bof = m_eof = true;
    notifyReset();
    emit stateChanged();
    fireEvent(afterOpen);
}

void DataSet::closeReader()
{
    // The Reader's destructor does the work: it resets or frees the statement and ends the
    // cursor's transaction.
    m_reader.reset();
}

QString DataSet::chunkStatement(int limit, QVariantList &binds) const
{
    const bool postgres = m_connection->isPostgres();
    binds = m_binds;
    QString sql = m_sql;
    // Empty for the first chunk, which takes the statement as it is with the order and limit
    // added. Later chunks get a condition for the rows after the last one read. The comparisons
    // are strict, so the order keys together must identify a row: rows that tie with the last one
    // on every key would be skipped.
    if (!m_reader->last.isEmpty()) {
        // The rows after the last one read in the order of the keys. Each engine sorts nulls where its indexes keep
        // them (PostgreSQL above every value, SQLite below), so the sort can walk an index.
        QStringList terms, equal;
        QVariantList termBinds, equalBinds;
        QString range;
        QVariantList rangeBinds;
        bool sameWay = postgres;
        // The row comparison is right only when every key runs the same way and none can be null,
        // as a null would make the comparison neither true nor false.
        for (const OrderKey &k : m_orderKeys)
            sameWay = sameWay && !k.nullable && k.descending == m_orderKeys.first().descending;
        if (sameWay) {
            // One row comparison, which PostgreSQL reads as a range of a many-column index.
            QStringList exprs, marks;
            for (const OrderKey &k : m_orderKeys) {
                exprs << k.expr;
                marks << QStringLiteral("?");
            }
            // For two descending keys this gives "(a, b) < (?, ?)", bound to the last row's two
            // values.
            terms << QStringLiteral("(%1) %2 (%3)")
                         .arg(exprs.join(QStringLiteral(", ")),
                              m_orderKeys.first().descending ? QStringLiteral("<") : QStringLiteral(">"),
                              marks.join(QStringLiteral(", ")));
            termBinds = m_reader->last;
        } else {
            // Builds one alternative per key: equal on the keys before it and later on this one.
            // For ascending, non-null keys a and b and a last row of 5 and 9 the result is "a > 5"
            // or "a = 5 AND b > 9", with "a >= 5" in front as the range.
            for (int i = 0; i < m_orderKeys.size(); ++i) {
                const OrderKey &k = m_orderKeys.at(i);
                const QVariant &v = m_reader->last.at(i);
                const bool nullsFirst = postgres ? k.descending : !k.descending;
                const QString cmp = k.descending ? QStringLiteral(" < ?") : QStringLiteral(" > ?");
                QString after;
                // After a null, what follows on this key depends on the side nulls sort to: every
                // non-null value when nulls come first, nothing when they come last. In the second
                // case no alternative is added and the later keys decide among the rows that are
                // null here too.
                if (v.isNull()) {
                    if (nullsFirst)
                        after = k.expr + QStringLiteral(" IS NOT NULL");
                } else if (nullsFirst || !k.nullable) {
                    // No null can follow a value here, either because nulls were already passed or
                    // because the key has none.
                    after = k.expr + cmp;
                } else {
                    // Nulls sort last, so they still lie ahead of a row with a value and must be
                    // asked for explicitly, as a comparison does not match them.
                    after =
                        QLatin1Char('(') + k.expr + cmp + QStringLiteral(" OR ") + k.expr + QStringLiteral(" IS NULL)");
                }
                if (!after.isEmpty()) {
                    terms << (QStringList(equal) << after).join(QStringLiteral(" AND "));
                    termBinds += equalBinds;
                    if (!v.isNull())
                        termBinds << v;
                }
                // When nulls come last in a nullable key the range is left out, because it would
                // cut off the null rows at the end.
                if (i == 0 && !v.isNull() && (nullsFirst || !k.nullable)) {
                    // Every later row lies on this side of the first key's value: the range an index can seek to.
                    range = k.expr + (k.descending ? QStringLiteral(" <= ?") : QStringLiteral(" >= ?")) +
                            QStringLiteral(" AND ");
                    rangeBinds << v;
                }
                // Null needs IS NULL, since "= NULL" matches nothing, and it then has no value to
                // bind.
                equal << k.expr + (v.isNull() ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?"));
                if (!v.isNull())
                    equalBinds << v;
            }
        }
        // With no alternatives the last row was null on every key with nulls last, so nothing can
        // follow and the condition is always false.
        const QString after = terms.isEmpty() ? QStringLiteral("1 = 0")
                                              : range + QStringLiteral("((") + terms.join(QStringLiteral(") OR (")) +
                                                    QStringLiteral("))");
        // The statement's own condition is put in brackets, as an OR in it would otherwise let
        // rows past the new one: "WHERE x = 1 OR y = 2" becomes "WHERE ( x = 1 OR y = 2) AND ...".
        // The 5 is the length of WHERE.
        const int where = topLevelWord(sql, QLatin1String("WHERE"));
        if (where < 0)
            sql += QStringLiteral(" WHERE ") + after;
        else
            sql = sql.left(where + 5) + QStringLiteral(" (") + sql.mid(where + 5) + QStringLiteral(") AND ") + after;
        // The order must follow the placeholders in the text: the statement's own values, then the
        // range, then the alternatives.
        binds += rangeBinds;
        binds += termBinds;
    }
    QStringList order;
    for (const OrderKey &k : m_orderKeys)
        order << (k.descending ? k.expr + QStringLiteral(" DESC") : k.expr);
    // The limit is part of the text, so chunks of different sizes are different statements to
    // keepStatement.
    return sql + QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) +
           QStringLiteral(" LIMIT %1").arg(limit);
}

bool DataSet::readChunk(int limit)
{
    Reader &r = *m_reader;
    if (!r.fieldsBuilt) {
        // The condition, order and limit are added at the end of the text, which would be wrong
        // after any of these clauses. Inside brackets they are allowed, as topLevelWord does not
        // look there. The text stays the same for the listing, so the first chunk's check is
        // enough.
        for (const char *word : {"ORDER", "GROUP", "LIMIT", "UNION"})
            if (topLevelWord(m_sql, QLatin1String(word)) >= 0)
                fail(QStringLiteral("分段读取的查询不能带 %1").arg(QLatin1String(word)));
    }
    QVariantList binds;
    const QString sql = chunkStatement(limit, binds);
    // Both continue statements ask for attempt 0, so the loop runs at most twice.
    for (int attempt = 0;; ++attempt) {
        r.owned = std::make_unique<QSqlQuery>(QSqlDatabase::database(r.name, false));
        r.owned->setForwardOnly(true);
        r.query = r.owned.get();
        bool ok = false;
        // The chunk's statement is kept prepared on both engines. A listing's joins take PostgreSQL far longer to plan
        // than to read a screen of rows: a kept statement is planned for the values given only until PostgreSQL
        // finds the plan made without them as good, which it then keeps (a search by a code, say, whatever the code).
        if (freshSchema(*r.query)) {
            const bool postgres = m_connection->isPostgres();
            bool reused = false;
            ok = keepStatement(r, sql, &reused);
            for (int i = 0; ok && i < binds.size(); ++i)
                r.query->bindValue(i, postgres ? postgresValue(binds.at(i)) : binds.at(i));
            ok = ok && r.query->exec();
            if (!ok && r.query != r.owned.get()) {
                // A failed statement leaves the kept list, so the retry prepares it anew; the
                // reader owns it now, so its error can still be read.
                r.owned = takeKept(r.query);
                // PostgreSQL refuses a statement kept from before another program changed the columns it reads
                // with *; prepared anew, once, it reads them as they are now.
                if (postgres && reused && attempt == 0 &&
                    r.query->lastError().nativeErrorCode() == QLatin1String("0A000"))
                    continue;
            }
        }
        if (!ok) {
            const QSqlError error = r.query->lastError();
            // A kept session that lost its server since it was last used is opened anew once; the chunk reads the
            // same rows on the new one, since nothing of the listing lived in the old.
            if (attempt == 0 && !sessionAnswers(r.name)) {
                r.query = nullptr;
                r.owned.reset();
                // Statements and queries go before the session they were made on is closed.
                m_keptStatements.clear();
                closeSession(m_session);
                // With the name cleared, readerSession finds or opens another session.
                m_session.clear();
                // The sessions kept idle for this connection went down with it.
                dropIdleReaders(m_sessionSource);
                r.name = readerSession();
                continue;
            }
            r.query = nullptr;
            r.owned.reset();
            fail(error.databaseText().isEmpty() ? error.text() : error.databaseText());
        }
        break;
    }
    QSqlQuery &q = *r.query;
    if (!r.fieldsBuilt) {
        buildFields(q.record(), m_connection->isPostgres() ? nullptr : &q);
        for (const OrderKey &k : m_orderKeys) {
            // The key values are read from the result itself, so each key's column must be among
            // those selected.
            const int at = q.record().indexOf(k.column);
            if (at < 0) {
                q.finish();
                fail(QStringLiteral("排序列 %1 不在查询结果中").arg(k.column));
            }
            r.keyAt << at;
        }
        r.fieldsBuilt = true;
    }
    const int n = m_dataFields;
    int got = 0;
    const QVector<QVariant> *lastRow = nullptr;
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        m_rows.push_back(std::move(row));
        // Set again after each row, since growing m_rows moves its elements; after the loop it
        // points at the last row read.
        lastRow = &m_rows.back();
        // The filter is called with the raw index, so the row has to be in m_rows first.
        if (m_filter && m_filter(*this, int(m_rows.size()) - 1))
            m_visible.push_back(int(m_rows.size()) - 1);
        ++got;
    }
    // Read before finish, which ends the result it belongs to.
    const QSqlError e = q.lastError();
    // Finished, the statement holds no snapshot of the embedded database until the next chunk.
    q.finish();
    if (e.isValid() && e.type() != QSqlError::NoError)
        fail(e.text());
    // An empty chunk keeps the former key values.
    if (lastRow) {
        r.last.clear();
        for (int at : r.keyAt)
            r.last << lastRow->at(at);
    }
    // A full chunk means there may be more. When the rows end exactly at the limit, the next chunk
    // comes back empty and gives false.
    return got == limit;
}

void DataSet::fetchRows(int limit)
{
    if (m_atEnd || !m_reader)
        return;
    if (m_reader->paged) {
        const int before = visibleCount();
        int got = 0;
        while (got < limit && !m_atEnd) {
            // Asks for what is still wanted, but never less than one normal chunk or more than
            // 10000 rows. fetchMore therefore reads one chunk, while fetchAll goes in steps of
            // 10000.
            const int want = qBound(m_chunk, limit - got, 10000);
            const std::size_t had = m_rows.size();
            if (!readChunk(want))
                m_atEnd = true;
            got += int(m_rows.size() - had);
        }
        if (m_atEnd) {
            // Every row is now held, so recordCount counts them itself and a total taken earlier
            // no longer matters.
            m_countCache = -1;
            closeReader();
        }
        const int after = visibleCount();
        // Measured in visible rows: a chunk in which the filter passes nothing announces nothing.
        if (after > before && !controlsDisabled())
            emit rowsFetched(before, after - 1);
        else if (after > before)
            m_pendingReset = true;
        return;
    }
    QSqlQuery &q = *m_reader->query;
    const int before = visibleCount();
    const int n = m_dataFields;
    int got = 0;
    while (got < limit) {
        bool more = q.next();
        // A batch that gave fewer rows than asked for was the last. With a batch of 200 and 250
        // rows, the 200 are used up and the next FETCH brings 50; when those run out, 50 is not
        // 200 and the listing ends.
        if (!more && m_reader->cursor && m_reader->fetched == m_reader->batch) {
            // The batch is used up and may not be the last: the next one.
            m_reader->batch = qBound(m_chunk, limit - got, 10000);
            m_reader->fetched = 0;
            if (!q.exec(QStringLiteral("FETCH FORWARD %1 FROM vds_cursor").arg(m_reader->batch)))
                fail(q.lastError().databaseText().isEmpty() ? q.lastError().text() : q.lastError().databaseText());
            more = q.next();
        }
        if (more && m_reader->cursor)
            ++m_reader->fetched;
        if (!more) {
            m_atEnd = true;
            // The error is copied first, as closing the reader destroys the query that q refers
            // to; q must not be touched after that.
            const QSqlError e = q.lastError();
            closeReader();
            if (e.isValid() && e.type() != QSqlError::NoError)
                fail(e.text());
            break;
        }
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q.value(i);
        m_rows.push_back(std::move(row));
        if (m_filter && m_filter(*this, int(m_rows.size()) - 1))
            m_visible.push_back(int(m_rows.size()) - 1);
        ++got;
    }
    if (m_atEnd)
        m_countCache = -1;
    const int after = visibleCount();
    if (after > before && !controlsDisabled())
        emit rowsFetched(before, after - 1);
    else if (after > before)
        m_pendingReset = true;
}

void DataSet::fetchMore()
{
    fetchRows(m_chunk);
}

void DataSet::fetchAll()
{
    if (!isOpen() || m_atEnd)
        return;
    // One reset instead of thousands of row signals.
    const bool quiet = !controlsDisabled();
    if (quiet)
        ++m_disabled;
    try {
        // No real limit: fetchRows stops when the rows run out.
        fetchRows(std::numeric_limits<int>::max());
    } catch (...) {
        if (quiet)
            enableControls();
        throw;
    }
    if (quiet) {
        m_pendingReset = true;
        enableControls();
    }
}

qint64 DataSet::recordCount()
{
    if (!isOpen())
        return 0;
    // The held rows give the exact number when the listing is complete, lives in memory, or is
    // filtered, as setFilter fetches everything first.
    if (m_atEnd || m_memory || m_filter)
        return visibleCount();
    if (m_countCache < 0) {
        // Counted by the database on the shared connection, once per listing; append, post and
        // delete then adjust the cached number.
        const qint64 total =
            m_connection->scalar(QStringLiteral("SELECT COUNT(*) FROM (%1) vds_count").arg(m_sql), m_binds)
                .toLongLong();
        m_countCache = total;
    }
    // Other users may add rows between the count and the reading, so the answer is not allowed to
    // fall below the rows already held.
    return qMax<qint64>(m_countCache, visibleCount());
}

void DataSet::close()
{
    if (!isOpen())
        return;
    // Fired while the rows and the cursor are still readable. An edit in progress is dropped here
    // and not posted; callers that want it kept must post first, as requery does.
    fireEvent(beforeClose);
    closeReader();
    m_rows.clear();
    m_visible.clear();
    m_buffer.clear();
    m_modified.clear();
    m_insertedPos = -1;
    // Set before the views are told, so that they find a closed set when they react to the reset.
    m_state = State::Inactive;
    m_pos = -1;
    m_bof = m_eof = true;
    m_atEnd = true;
    notifyReset();
    emit stateChanged();
    fireEvent(afterClose);
}

void DataSet::relist(vdb::Connection *connection, const QString &sql, const QVariantList &binds)
{
    // What the views show now: rows and fields are shared, not copied. A row being edited is not compared: its edit
    // ends with the old listing, and the views are reset so that no open cell editor lands on another record.
    // Refused before the listing shown is closed, so that it stays.
    vdb::checkBoundTexts(binds);
    const bool comparable = isOpen() && !isEditing() && !m_filter && !m_pendingReset;
    // Kept when the two listings can be compared. A filter would make row numbers differ from
    // positions, and views that are still owed a reset have no valid picture to keep.
    const std::vector<QVector<QVariant>> shownRows = comparable ? m_rows : std::vector<QVector<QVariant>>();
    const QVector<FieldDef> shownFields = m_fields;
    disableControls();
    try {
        close();
        setConnection(connection);
        setSql(sql, binds);
        open();
    } catch (...) {
        enableControls();
        throw;
    }
    // With the same fields and as many rows the views keep their layout and repaint the rows that differ. The
    // fields keep what the window gave them after the last reset (captions, read-only), as no reset comes now.
    const auto sameFields = [&] {
        if (m_fields.size() != shownFields.size())
            return false;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).name != shownFields.at(i).name || m_fields.at(i).type != shownFields.at(i).type ||
                m_fields.at(i).kind != shownFields.at(i).kind)
                return false;
        return true;
    };
    std::vector<int> changed;
    if (comparable && m_rows.size() == shownRows.size() && sameFields()) {
        // The close and open above noted a reset; dropping it lets the views keep their scroll
        // position and layout.
        m_pendingReset = false;
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).caption != shownFields.at(i).caption ||
                m_fields.at(i).readOnly != shownFields.at(i).readOnly) {
                m_fields[i].caption = shownFields.at(i).caption;
                m_fields[i].readOnly = shownFields.at(i).readOnly;
                rememberFields();
            }
        for (std::size_t r = 0; r < m_rows.size(); ++r)
            if (m_rows[r] != shownRows[r])
                changed.push_back(int(r));
    }
    enableControls();
    // Sent after the controls are enabled, so that the views hear them.
    if (!controlsDisabled())
        for (int r : changed)
            emit rowChanged(r);
}

void DataSet::requery()
{
    // Posts or drops an edit first, since close would discard it.
    checkBrowseMode();
    const int keyIndex = m_keyField.isEmpty() ? -1 : indexOf(m_keyField);
    // Remembers the current record by its key, as its position may change in the new listing.
    const QVariant key = (keyIndex >= 0 && m_pos >= 0) ? value(keyIndex) : QVariant();
    const int oldPos = m_pos;
    ++m_disabled;
    try {
        // The handlers are taken off so the window does not see a refresh as a close and an open.
        // The two guard objects put them back at the end of the try block, also after an
        // exception, and so before afterScroll is fired below.
        const Event keepAfterScroll = afterScroll;
        afterScroll = nullptr;
        struct Restore
        {
            DataSet *ds;
            Event e;
            ~Restore() { ds->afterScroll = e; }
        } restore{this, keepAfterScroll};
        Event keepOpen = afterOpen, keepClose = beforeClose, keepAfterClose = afterClose, keepBeforeOpen = beforeOpen;
        afterOpen = beforeClose = afterClose = beforeOpen = nullptr;
        struct RestoreOpen
        {
            DataSet *ds;
            Event a, b, c, d;
            ~RestoreOpen()
            {
                ds->afterOpen = a;
                ds->beforeClose = b;
                ds->afterClose = c;
                ds->beforeOpen = d;
            }
        } restoreOpen{this, keepOpen, keepClose, keepAfterClose, keepBeforeOpen};
        close();
        open();
        int target = -1;
        if (!key.isNull()) {
            const QString k = rowKeyText(key);
            // Looks for the remembered key and reads further chunks until it turns up or the
            // listing ends, so a record that has gone costs a complete read.
            for (;;) {
                for (int p = 0; p < visibleCount(); ++p)
                    if (rowKeyText(valueAt(p, keyIndex)) == k) {
                        target = p;
                        break;
                    }
                if (target >= 0 || !canFetchMore())
                    break;
                fetchMore();
            }
        }
        // Without the key the cursor keeps its old position as far as possible: at 7, with 5 rows
        // left, it lands on 4.
        if (target < 0 && oldPos >= 0) {
            while (oldPos >= visibleCount() && canFetchMore())
                fetchMore();
            target = qMin(oldPos, visibleCount() - 1);
        }
        m_pos = target;
        m_bof = m_pos <= 0;
        m_eof = visibleCount() == 0;
    } catch (...) {
        m_pendingReset = true;
        enableControls();
        throw;
    }
    m_pendingReset = true;
    enableControls();
    fireEvent(afterScroll);
}

void DataSet::fireEvent(const Event &e)
{
    if (e)
        e(*this);
}

void DataSet::setState(State s)
{
    // An unchanged state is not announced.
    if (m_state == s)
        return;
    m_state = s;
    if (!controlsDisabled())
        emit stateChanged();
}

void DataSet::notifyReset()
{
    if (controlsDisabled()) {
        m_pendingReset = true;
        return;
    }
    // The order matters to views: first the new rows, then which one is current, then its values.
    emit dataReset();
    emit currentChanged(m_pos);
    emit dataChanged();
}

void DataSet::notifyCurrent()
{
    if (controlsDisabled())
        return;
    emit currentChanged(m_pos);
    emit dataChanged();
}

void DataSet::notifyData()
{
    if (!controlsDisabled())
        emit dataChanged();
}

void DataSet::disableControls()
{
    ++m_disabled;
}

void DataSet::enableControls()
{
    // Calls nest, and the one that brings the count to 0 tells the views. A call without a
    // matching disableControls does nothing.
    if (m_disabled == 0)
        return;
    if (--m_disabled > 0)
        return;
    // Views missed the cursor moves: bring them up to date once.
    if (m_pendingReset) {
        m_pendingReset = false;
        emit dataReset();
    }
    emit stateChanged();
    emit currentChanged(m_pos);
    emit dataChanged();
}

void DataSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    // A changed record is posted; an untouched new row or an untouched edit is cancelled, so
    // merely opening a row leaves nothing behind. post can throw, and the move or action that
    // called this then does not happen.
    if (isModified() || m_state == State::Insert) {
        if (m_state == State::Insert && !isModified())
            cancel();
        else
            post();
    } else {
        cancel();
    }
}

void DataSet::doScroll(int pos)
{
    checkBrowseMode();
    if (pos == m_pos)
        return;
    // A handler that throws here keeps the cursor where it is.
    fireEvent(beforeScroll);
    m_pos = pos;
    notifyCurrent();
    fireEvent(afterScroll);
}

void DataSet::first()
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    if (isEmpty()) {
        checkBrowseMode();
        m_bof = m_eof = true;
        return;
    }
    doScroll(0);
    m_bof = true;
    m_eof = false;
}

void DataSet::last()
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    checkBrowseMode();
    // The last row is known only when all rows have been read.
    fetchAll();
    if (isEmpty()) {
        m_bof = m_eof = true;
        return;
    }
    doScroll(visibleCount() - 1);
    m_eof = true;
    m_bof = false;
}

void DataSet::next()
{
    moveBy(1);
}

void DataSet::prior()
{
    moveBy(-1);
}

void DataSet::moveBy(int delta)
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    checkBrowseMode();
    if (isEmpty()) {
        m_bof = m_eof = true;
        return;
    }
    // Computed after checkBrowseMode, which may itself move the cursor by cancelling a new row.
    int target = m_pos + delta;
    while (target >= visibleCount() && canFetchMore())
        fetchMore();
    if (target >= visibleCount()) {
        doScroll(visibleCount() - 1);
        // Stepping past the end stays on the last row and sets the flag, which is what ends a loop
        // that calls next until the end is reached.
        m_eof = true;
        m_bof = false;
        return;
    }
    if (target < 0) {
        doScroll(0);
        m_bof = true;
        m_eof = false;
        return;
    }
    doScroll(target);
    m_bof = m_eof = false;
}

void DataSet::moveTo(int pos)
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    while (pos >= visibleCount() && canFetchMore())
        fetchMore();
    // A position outside the listing is ignored and the cursor stays put.
    if (pos < 0 || pos >= visibleCount())
        return;
    doScroll(pos);
    m_bof = m_eof = false;
}

bool DataSet::locate(const QString &fieldName, const QVariant &value, bool caseInsensitive)
{
    const int f = indexOf(fieldName);
    if (f < 0)
        fail(QStringLiteral("字段 %1 不存在").arg(fieldName));
    // Both sides are compared as key text, so a whole double finds an integer. The first match
    // wins; without one the cursor does not move, though the whole listing has been read by then.
    const QString wanted = rowKeyText(value);
    for (int p = 0;; ++p) {
        while (p >= visibleCount() && canFetchMore())
            fetchMore();
        if (p >= visibleCount())
            return false;
        const QString have = rowKeyText(valueAt(p, f));
        if (have.compare(wanted, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0) {
            moveTo(p);
            return true;
        }
    }
}

void DataSet::append()
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    checkBrowseMode();
    // A handler can refuse the new row by throwing, as nothing has been touched yet.
    fireEvent(beforeInsert);
    // The new row must be the last one: rows fetched after it would land behind it in m_rows.
    fetchAll();
    fireEvent(beforeScroll);
    QVector<QVariant> row(m_dataFields);
    if (!controlsDisabled())
        emit rowAboutToBeInserted(visibleCount());
    m_rows.push_back(row);
    const int raw = int(m_rows.size()) - 1;
    // The row is made visible without asking the filter, since it is still blank and the user has
    // to see it.
    if (m_filter)
        m_visible.push_back(raw);
    m_pos = visibleCount() - 1;
    m_insertedPos = m_pos;
    m_buffer = row;
    m_modified = QBitArray(m_dataFields);
    m_bof = m_eof = false;
    // Set directly and not through setState, so that views hear of the row before they hear of the
    // new state.
    m_state = State::Insert;
    if (!controlsDisabled()) {
        emit rowInserted(m_pos);
        emit stateChanged();
    } else {
        // The views never heard of the row: enabling must bring them up to date.
        m_pendingReset = true;
    }
    notifyCurrent();
    try {
        fireEvent(onNewRecord);
        fireEvent(afterInsert);
    } catch (...) {
        // A handler that fails while filling in the new row takes the row away again.
        cancel();
        throw;
    }
    fireEvent(afterScroll);
}

void DataSet::appendRecords(std::vector<QVector<QVariant>> rows)
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    if (!m_memory)
        fail(QStringLiteral("只有内存数据集可以整批追加"));
    checkBrowseMode();
    if (rows.empty())
        return;
    const int first = visibleCount();
    // One row is told as the user's own append is (views see the old rows first); a block as rows fetched.
    const bool single = rows.size() == 1 && !m_filter && !controlsDisabled();
    if (single)
        emit rowAboutToBeInserted(first);
    for (QVector<QVariant> &row : rows) {
        // Missing trailing values become null and surplus ones are cut off.
        row.resize(m_dataFields);
        for (int i = 0; i < m_dataFields; ++i)
            row[i] = convert(row[i], m_fields.at(i).type);
        m_rows.push_back(std::move(row));
        if (m_filter && m_filter(*this, int(m_rows.size()) - 1))
            m_visible.push_back(int(m_rows.size()) - 1);
    }
    if (m_countCache >= 0)
        m_countCache += qint64(rows.size());
    const int last = visibleCount() - 1;
    // Under a filter all the new rows may be hidden; the cursor then stays where it was.
    if (last >= first) {
        m_pos = last;
        m_bof = m_eof = false;
    }
    if (controlsDisabled()) {
        m_pendingReset = true;
        return;
    }
    if (single)
        emit rowInserted(first);
    else if (m_filter)
        emit dataReset();
    else
        emit rowsFetched(first, last);
    notifyCurrent();
}

void DataSet::edit()
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    if (isEditing())
        return;
    // Editing an empty set starts a new record, so a bound editor can be typed into straight away.
    if (isEmpty()) {
        append();
        return;
    }
    // A handler that throws refuses the edit before the state changes.
    fireEvent(beforeEdit);
    // Edits go to this copy and the stored row stays as it was, which is what lets cancel drop
    // them and oldValue still give the former value.
    m_buffer = m_rows[rowOf(m_pos)];
    m_modified = QBitArray(m_dataFields);
    setState(State::Edit);
    fireEvent(afterEdit);
}

QVariant DataSet::bindValue(const QVariant &v, FieldType type) const
{
    if (v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::DateTime:
        return m_connection->bindDateTime(vdb::Connection::toDateTime(v));
    case FieldType::Date:
        return vdb::Connection::bindDate(vdb::Connection::toDateTime(v).date());
    // Flags are bound as 1 and 0 and not as a boolean.
    case FieldType::Boolean:
        return v.toBool() ? 1 : 0;
    default:
        return v;
    }
}

bool DataSet::writesToDatabase() const
{
    return !m_memory && !m_table.isEmpty() && m_connection;
}

void DataSet::writeRow(bool inserting)
{
    if (!writesToDatabase())
        return;
    // Only columns of the update table are written; joined and computed columns are for display.
    if (m_tableColumns.isEmpty()) {
        // The condition matches no row, so the query returns just the table's column list. It is
        // kept until setUpdateTable names another table.
        const QSqlRecord r = m_connection->exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(m_table)).record();
        for (int i = 0; i < r.count(); ++i)
            m_tableColumns.insert(lower(r.fieldName(i)));
    }
    auto inTable = [&](const QString &name) { return m_tableColumns.contains(lower(name)); };
    const int keyIndex = indexOf(m_keyField);
    QStringList names;
    QStringList captions;
    QVariantList binds;
    QSet<QString> seen;
    for (int i = 0; i < m_dataFields; ++i) {
        const QString n = m_fields.at(i).name;
        // The key column is not written: the database assigns it on insert, and on update it picks
        // the row.
        if (i == keyIndex || seen.contains(lower(n)) || !inTable(n))
            continue;
        // Noted before the modified test, so a joined column that repeats a name is not written in
        // place of the first, even when the first is unchanged.
        seen.insert(lower(n));
        if (!m_modified.testBit(i))
            continue;
        names.append(n);
        binds.append(bindValue(m_buffer[i], m_fields.at(i).type));
        captions.append(m_fields.at(i).caption);
    }
    // Checked here too so that the message names the field as the window shows it.
    m_connection->checkTextWidths(m_table, names, binds, captions);
    if (inserting) {
        QString sql;
        // An insert without any column cannot be written with an empty VALUES list, so a new row
        // left untouched uses DEFAULT VALUES.
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table);
        } else {
            QStringList marks;
            for (int i = 0; i < names.size(); ++i)
                marks.append(QStringLiteral("?"));
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_table, names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        }
        if (keyIndex >= 0 && inTable(m_keyField)) {
            const qint64 id = m_connection->insertReturningId(sql, binds);
            // The new id goes into the buffer, which post then stores as the row; later updates
            // and deletes find the record by it.
            m_buffer[keyIndex] = m_fields[keyIndex].type == FieldType::LargeInt ? QVariant(id) : QVariant(int(id));
        } else {
            m_connection->exec(sql, binds);
        }
        return;
    }
    // Nothing was changed in the table's own columns, so there is nothing to send.
    if (names.isEmpty())
        return;
    if (keyIndex < 0)
        fail(QStringLiteral("数据集没有关键字段 %1，无法保存").arg(m_keyField));
    QStringList sets;
    for (const QString &n : std::as_const(names))
        sets.append(n + QStringLiteral(" = ?"));
    // The key comes from the stored row and is bound last, matching the placeholder after WHERE.
    binds.append(m_rows[rowOf(m_pos)][keyIndex]);
    const int n = m_connection->execAffected(
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(m_table, sets.join(QLatin1String(", ")), m_keyField),
        binds);
    // Any count but one means the key did not pick out exactly this record. The exception leaves
    // post before its commit and before the state changes, so the user's input stays in the
    // buffer.
    if (n != 1)
        fail(QStringLiteral("记录已被其他用户删除，无法保存"));
}

void DataSet::post()
{
    if (!isEditing())
        return;
    // Bound editors write their pending text now, so beforePost checks the values that will be
    // saved. A handler that throws leaves the set in edit.
    emit updateRecord();
    fireEvent(beforePost);
    const bool inserting = m_state == State::Insert;
    {
        // A write of its own is a transaction of its own, so the checks the connection makes as a change begins hold
        // for it too; inside the caller's transaction it is part of that.
        std::optional<vdb::Transaction> own;
        if (writesToDatabase() && !m_connection->inTransaction())
            own.emplace(*m_connection);
        writeRow(inserting);
        if (own)
            own->commit();
    }
    // Done after the commit: if writing fails, the stored row still holds what the database has.
    m_rows[rowOf(m_pos)] = m_buffer;
    // An unknown count (-1) stays unknown and is taken from the database when it is asked for.
    if (inserting && m_countCache >= 0)
        ++m_countCache;
    m_insertedPos = -1;
    m_modified = QBitArray(m_dataFields);
    setState(State::Browse);
    if (!controlsDisabled())
        emit rowChanged(m_pos);
    else
        m_pendingReset = true;
    notifyData();
    fireEvent(afterPost);
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    fireEvent(beforeCancel);
    if (m_state == State::Insert) {
        eraseCurrentRow();
        const int removed = m_pos;
        // Appended rows are last, so the cursor drops to the row before: with 3 rows the new one
        // was at 3 and the cursor goes to 2. With no rows left it becomes -1.
        m_pos = qMin(m_pos, visibleCount() - 1);
        m_insertedPos = -1;
        m_state = State::Browse;
        if (!controlsDisabled()) {
            emit rowRemoved(removed);
            emit stateChanged();
        } else {
            m_pendingReset = true;
        }
        notifyCurrent();
    } else {
        // The state changes before the signals go out, because valueAt gives the edit buffer while
        // the set is editing; views then repaint from the stored row.
        m_state = State::Browse;
        if (!controlsDisabled()) {
            emit rowChanged(m_pos);
            emit stateChanged();
        }
        notifyData();
    }
    m_buffer.clear();
    m_modified = QBitArray(m_dataFields);
    fireEvent(afterCancel);
}

void DataSet::eraseCurrentRow()
{
    // Taken before anything is erased, since rowOf depends on m_visible when a filter is set.
    const int raw = rowOf(m_pos);
    if (!controlsDisabled())
        emit rowAboutToBeRemoved(m_pos);
    m_rows.erase(m_rows.begin() + raw);
    if (m_filter) {
        m_visible.erase(m_visible.begin() + m_pos);
        // The rows behind the erased one moved down by one. With visible rows 1, 4 and 6, erasing
        // row 4 leaves 1 and 5.
        for (int &r : m_visible)
            if (r > raw)
                --r;
    }
}

void DataSet::deleteRecord()
{
    if (!isOpen())
        fail(QStringLiteral("数据集未打开"));
    // A row not yet posted is not in the database, so it is just dropped, and the delete handlers
    // are not called.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (isEmpty())
        fail(QStringLiteral("数据集为空，不能删除"));
    // The pending edit is given up and not posted, as the record is about to go.
    if (m_state == State::Edit)
        cancel();
    fireEvent(beforeDelete);
    const int raw = rowOf(m_pos);
    if (!m_memory && !m_table.isEmpty() && m_connection) {
        const int keyIndex = indexOf(m_keyField);
        if (keyIndex < 0)
            fail(QStringLiteral("数据集没有关键字段 %1，无法删除").arg(m_keyField));
        std::optional<vdb::Transaction> own;
        if (!m_connection->inTransaction())
            own.emplace(*m_connection);
        m_connection->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(m_table, m_keyField),
                           {m_rows[raw][keyIndex]});
        // The row leaves the list after the commit, so a refused delete keeps it on screen.
        if (own)
            own->commit();
    }
    eraseCurrentRow();
    if (m_countCache > 0)
        --m_countCache;
    const int removed = m_pos;
    if (!controlsDisabled())
        emit rowRemoved(removed);
    else
        m_pendingReset = true;
    // When the last row read so far was deleted, the next chunk supplies the one that should take
    // its place; otherwise the cursor would fall back though more rows follow.
    if (m_pos >= visibleCount() && canFetchMore())
        fetchMore();
    m_pos = qMin(m_pos, visibleCount() - 1);
    m_eof = visibleCount() == 0;
    notifyCurrent();
    fireEvent(afterDelete);
    fireEvent(afterScroll);
}

QVariant DataSet::convert(const QVariant &value, FieldType type)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    const int id = value.metaType().id();
    const bool isText = id == QMetaType::QString;
    const QString text = isText ? value.toString().trimmed() : QString();
    // Blank text means "no value" for every type but strings, so emptying an editor clears the
    // field and is not reported as an invalid number or date.
    if (isText && text.isEmpty() && type != FieldType::String)
        return QVariant();
    bool ok = true;
    switch (type) {
    case FieldType::String:
        if (id == QMetaType::QDateTime)
            return vdb::Connection::dateTimeText(value.toDateTime());
        if (id == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        return value.toString();
    case FieldType::Integer: {
        // Rounds to the nearest whole number, so 2.6 becomes 3.
        if (id == QMetaType::Double)
            return int(qRound64(value.toDouble()));
        if (id == QMetaType::Bool)
            return value.toBool() ? 1 : 0;
        const int v = isText ? text.toInt(&ok) : value.toInt(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' 不是有效的整数").arg(value.toString()));
        return v;
    }
    case FieldType::LargeInt: {
        const qint64 v = isText ? text.toLongLong(&ok) : value.toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' 不是有效的整数").arg(value.toString()));
        return v;
    }
    case FieldType::Float: {
        // Numbers in text are read with a decimal point whatever the user's language settings are.
        const double v = isText ? QLocale::c().toDouble(text, &ok) : value.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' 不是有效的数值").arg(value.toString()));
        return v;
    }
    case FieldType::Boolean:
        if (isText)
            return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return value.toBool();
    case FieldType::Date: {
        const QDateTime dt = vdb::Connection::toDateTime(value);
        if (!dt.isValid())
            fail(QStringLiteral("'%1' 不是有效的日期").arg(value.toString()));
        return dt.date();
    }
    case FieldType::DateTime: {
        const QDateTime dt = vdb::Connection::toDateTime(value);
        if (!dt.isValid())
            fail(QStringLiteral("'%1' 不是有效的日期时间").arg(value.toString()));
        return dt;
    }
    case FieldType::Bytes:
        return value.toByteArray();
    case FieldType::Unknown:
        break;
    }
    return value;
}

QString DataSet::displayText(const QVariant &value, FieldType type)
{
    if (value.isNull())
        return QString();
    switch (type) {
    case FieldType::DateTime: {
        const QDateTime dt = vdb::Connection::toDateTime(value);
        return dt.isValid() ? vdb::Connection::dateTimeText(dt) : value.toString();
    }
    case FieldType::Date: {
        const QDateTime dt = vdb::Connection::toDateTime(value);
        return dt.isValid() ? dt.date().toString(QStringLiteral("yyyy-MM-dd")) : value.toString();
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 is shown as
        // 0.3.
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    case FieldType::Boolean:
        return convert(value, FieldType::Boolean).toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

QVariant DataSet::computed(int row, int index, const QVector<QVariant> *buffer) const
{
    const FieldDef &d = m_fields[index];
    if (d.kind == FieldKind::Lookup) {
        // The key is read directly from the row, which holds data columns alone, so keyField has
        // to name one of those and not another computed field.
        const int k = indexOf(d.keyField);
        if (k < 0 || !d.lookup)
            return {};
        const QVariant key = buffer ? (*buffer)[k] : m_rows[row][k];
        return d.lookup->value(key, d.resultField);
    }
    if (d.kind == FieldKind::Calculated && d.calculate) {
        // The handler reads "the record" through value(): point those reads at this row (and its edit buffer when it
        // is the row being edited) rather than moving the cursor, whose reads of an editing set give the buffer.
        struct Scope
        {
            const DataSet &ds;
            int row;
            const QVector<QVariant> *buffer;
            // The former row and buffer are saved, not just cleared, because a calculated field
            // may read another one in the middle of its own calculation. The destructor restores
            // them even when the function throws.
            Scope(const DataSet &d, int r, const QVector<QVariant> *b)
                : ds(d)
                , row(d.m_calcRow)
                , buffer(d.m_calcBuffer)
            {
                d.m_calcRow = r;
                d.m_calcBuffer = b;
            }
            ~Scope()
            {
                ds.m_calcRow = row;
                ds.m_calcBuffer = buffer;
            }
        } scope(*this, row, buffer);
        return d.calculate(*this);
    }
    return {};
}

QVariant DataSet::valueOfRow(int row, int index, const QVector<QVariant> *buffer) const
{
    // The row here is a raw index and not a position; the buffer is passed when that row is being
    // edited.
    if (index >= m_dataFields)
        return computed(row, index, buffer);
    const QVariant raw = buffer ? (*buffer)[index] : m_rows[row][index];
    if (raw.isNull())
        return QVariant();
    const FieldType t = m_fields[index].type;
    const int id = raw.metaType().id();
    // Engines hand some types back as text or plain integers; convert on the way out.
    if ((t == FieldType::DateTime && id != QMetaType::QDateTime) || (t == FieldType::Date && id != QMetaType::QDate) ||
        (t == FieldType::Boolean && id != QMetaType::Bool) || (t == FieldType::Integer && id != QMetaType::Int) ||
        (t == FieldType::Float && id != QMetaType::Double)) {
        try {
            return convert(raw, t);
        } catch (const vdb::DbError &) {
            // A stored value that does not fit its type is shown as it is, so one bad value does
            // not stop the whole listing from being displayed.
            return raw;
        }
    }
    return raw;
}

QVariant DataSet::value(int index) const
{
    if (index < 0 || index >= m_fields.size())
        return {};
    // During a calculation the row being computed takes precedence over the cursor.
    if (m_calcRow >= 0)
        return valueOfRow(m_calcRow, index, m_calcBuffer);
    if (m_pos < 0)
        return {};
    return valueAt(m_pos, index);
}

QVariant DataSet::value(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0)
        fail(QStringLiteral("字段 %1 不存在").arg(name));
    return value(i);
}

QVariant DataSet::valueAt(int pos, int index) const
{
    if (pos < 0 || pos >= visibleCount() || index < 0 || index >= m_fields.size())
        return {};
    // The edit buffer counts for the current row alone; every other row is read as stored.
    const bool current = pos == m_pos && isEditing();
    return valueOfRow(rowOf(pos), index, current ? &m_buffer : nullptr);
}

QVariant DataSet::storedValueAt(int pos, int index) const
{
    // Gives the value exactly as the engine delivered it, without conversion; computed fields have
    // none and give an empty result.
    if (pos < 0 || pos >= visibleCount() || index < 0 || index >= m_dataFields)
        return {};
    return pos == m_pos && isEditing() ? m_buffer[index] : m_rows[rowOf(pos)][index];
}

QVariant DataSet::rowValue(int row, int index) const
{
    // Takes a raw index and ignores the edit buffer, which suits a filter: it is called with raw
    // indexes, before the row has a visible position.
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    if (index >= m_dataFields)
        return computed(row, index, nullptr);
    return convert(m_rows[row][index], m_fields[index].type);
}

QVariant DataSet::oldValue(int index) const
{
    // A new row has no former value.
    if (m_pos < 0 || index < 0 || index >= m_dataFields || m_state == State::Insert)
        return {};
    return m_rows[rowOf(m_pos)][index];
}

void DataSet::setValue(const QString &name, const QVariant &value)
{
    const int i = indexOf(name);
    if (i < 0)
        fail(QStringLiteral("字段 %1 不存在").arg(name));
    setValue(i, value);
}

void DataSet::setValue(int index, const QVariant &value)
{
    if (!isEditing())
        fail(QStringLiteral("数据集不在编辑状态"));
    if (index < 0 || index >= m_fields.size())
        fail(QStringLiteral("字段不存在"));
    const FieldDef &d = m_fields[index];
    if (index >= m_dataFields || d.readOnly)
        fail(QStringLiteral("字段 %1 不能修改").arg(d.name));
    const QVariant v = convert(value, d.type);
    // The old value is converted as well, so that a 1 stored by the engine and a true given by an
    // editor compare as equal.
    const QVariant old = convert(m_buffer[index], d.type);
    // An equal value is skipped only if the field is already marked. Setting it once more on an
    // unmarked field marks it, so that the column is included in the write. The skip also ends the
    // chain when a change handler sets its own field to the same value again.
    if (old == v && old.isNull() == v.isNull() && m_modified.testBit(index))
        return;
    m_buffer[index] = v;
    m_modified.setBit(index);
    if (!controlsDisabled()) {
        emit rowChanged(m_pos);
        emit fieldChanged(index);
    }
    notifyData();
    // The handler runs after the buffer holds the new value, so it can read it and set dependent
    // fields.
    const auto it = m_fieldHandlers.constFind(lower(d.name));
    if (it != m_fieldHandlers.cend() && it.value())
        it.value()(*this, Field(this, index));
}

void DataSet::setFieldChangeHandler(const QString &field, FieldEvent handler)
{
    // One handler per field: a later one replaces the earlier. The name is not checked, so it can
    // be set before the set is opened.
    m_fieldHandlers.insert(lower(field), std::move(handler));
}

void DataSet::applyFilter()
{
    m_visible.clear();
    if (!m_filter)
        return;
    for (int r = 0; r < int(m_rows.size()); ++r)
        if (m_filter(*this, r))
            m_visible.push_back(r);
}

void DataSet::setFilter(Filter filter)
{
    checkBrowseMode();
    // The raw index is taken under the old filter, because rowOf means something else once the
    // filter changes.
    int keepRow = m_pos >= 0 ? rowOf(m_pos) : -1;
    m_filter = std::move(filter);
    // A filter works on the rows held here, so all of them have to be read before it can be
    // applied.
    if (m_filter)
        fetchAll();
    applyFilter();
    int pos = -1;
    if (keepRow >= 0) {
        if (m_filter) {
            // The cursor stays on its record if that is still visible: with visible rows 2, 5 and
            // 9, raw row 5 is at position 1. Otherwise it goes to the first visible row, or to -1
            // when there is none.
            const auto it = std::find(m_visible.begin(), m_visible.end(), keepRow);
            pos = it != m_visible.end() ? int(it - m_visible.begin()) : (m_visible.empty() ? -1 : 0);
        } else {
            // Without a filter the position and the raw index are the same.
            pos = keepRow;
        }
    } else if (visibleCount() > 0) {
        pos = 0;
    }
    m_pos = pos;
    m_bof = m_pos <= 0;
    m_eof = visibleCount() == 0;
    notifyReset();
    fireEvent(afterScroll);
}

} // namespace vds
