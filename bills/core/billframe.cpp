#include "billframe.h"

#include "statement.h"

#include "billno.h"
#include "userfields.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace vbill {

namespace {

// Login names are held in 30 characters in every table.
constexpr int kOperatorWidth = 30;

// Whether an editor's value stands for the stored one: the engines hand back numbers and texts in their own types.
bool sameValue(const QVariant &stored, const QVariant &edited)
{
    return stored.toString() == edited.toString();
}

void checkColumns(const QVariantMap &values, const QStringList &allowed)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!allowed.contains(it.key(), Qt::CaseInsensitive) && !IsUserFieldName(it.key()))
            throw vdb::DbError(QStringLiteral("未知字段：%1").arg(it.key()));
    }
}

} // namespace

QVariant BillFrame::bindable(const QVariant &value) const
{
    // Dates go to both engines in one text form, as every other statement writes them.
    if (value.metaType().id() == QMetaType::QDateTime)
        return m_connection.bindDateTime(value.toDateTime());
    if (value.metaType().id() == QMetaType::QDate)
        return m_connection.bindDateTime(value.toDate().startOfDay());
    // Bit columns are small integers on both engines; PostgreSQL takes no boolean for them.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    return value;
}

const BillKind &stockInKind()
{
    static const BillKind k{QStringLiteral("WarehouseVoucherMain"),
                            QStringLiteral("WarehouseVoucherDetail"),
                            500,
                            QStringLiteral("WarehouseVoucherBillNoFormat"),
                            QStringLiteral("WI[yyyyMMddHHmmss]"),
                            QStringLiteral("WarehouseVoucherMode"),
                            QStringLiteral("AllowSelectWarehouseVoucherMode"),
                            {QStringLiteral("Warehouseid")},
                            {},
                            {QStringLiteral("Warehouseid")}};
    return k;
}

const BillKind &stockOutKind()
{
    static const BillKind k{QStringLiteral("DeliveryVoucherMain"),
                            QStringLiteral("DeliveryVoucherDetail"),
                            501,
                            QStringLiteral("DeliveryVoucherBillNoFormat"),
                            QStringLiteral("WO[yyyyMMddHHmmss]"),
                            QStringLiteral("DeliveryVoucherMode"),
                            QStringLiteral("AllowSelectDeliveryVoucherMode"),
                            {QStringLiteral("BillDate"), QStringLiteral("Warehouseid"), QStringLiteral("CustomerId"),
                             QStringLiteral("Salesman")},
                            {QStringLiteral("Version"), QStringLiteral("WarrantyPeriod")},
                            {QStringLiteral("Warehouseid")}};
    return k;
}

const BillKind &transferKind()
{
    static const BillKind k{QStringLiteral("ChangeWarehouseMain"),
                            QStringLiteral("ChangeWarehouseDetail"),
                            502,
                            QStringLiteral("ChangeWarehouseBillNoFormat"),
                            QStringLiteral("DB[yyyyMMddHHmmss]"),
                            QStringLiteral("ChangeWarehouseMode"),
                            QStringLiteral("AllowSelectChangeWarehouseMode"),
                            {QStringLiteral("BillDate"), QStringLiteral("WarehouseOutId"),
                             QStringLiteral("WarehouseInId"), QStringLiteral("WarehouseKeeper")},
                            {},
                            {QStringLiteral("WarehouseOutId"), QStringLiteral("WarehouseInId")}};
    return k;
}

BillFrame::BillFrame(vdb::Connection &connection, const BillKind &kind)
    : m_connection(connection)
    , m_kind(kind)
{
}

BillFrame::~BillFrame() = default;

ScanSettings BillFrame::readScanSettings() const
{
    ScanSettings s;
    // A kind whose scan mode no setting names starts on the first mode and lets the user choose.
    if (m_kind.modeColumn.isEmpty())
        return {0, true};
    QSqlQuery q = m_connection.exec(
        QStringLiteral("SELECT %1, %2 FROM SysParam").arg(m_kind.modeColumn, m_kind.allowSelectModeColumn));
    if (q.next()) {
        s.mode = q.value(0).toInt();
        s.allowSelect = q.value(1).toInt() == 1;
    }
    return s;
}

QString BillFrame::billNoTemplate() const
{
    QSqlQuery q = m_connection.exec(QStringLiteral("SELECT %1 FROM SysParam").arg(m_kind.templateColumn));
    QString value;
    int rows = 0;
    while (q.next()) {
        value = q.value(0).toString();
        ++rows;
    }
    return rows == 1 && !value.isEmpty() ? value : m_kind.defaultTemplate;
}

std::optional<QString> BillFrame::newBillNo(std::int32_t autoIdValue, const QString &userName, QString *error) const
{
    return ExpandBillNo(&m_connection, m_kind.rightsModuleId, autoIdValue, 0, billNoTemplate(),
                        m_connection.clientNow(), userName, error);
}

std::optional<BillHeader> BillFrame::newHeader(std::int32_t autoIdValue, const QString &userName, QString *error) const
{
    const std::optional<QString> number = newBillNo(autoIdValue, userName, error);
    if (!number)
        return std::nullopt;
    BillHeader h;
    h.billNo = *number;
    h.operatorName = userName.left(kOperatorWidth);
    h.operateDate = m_connection.serverTime();
    return h;
}

std::optional<BillHeader> BillFrame::loadHeader(qint64 id) const
{
    QSqlQuery q = m_connection.exec(QStringLiteral("SELECT * FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable), {id});
    if (!q.next())
        return std::nullopt;
    const QSqlRecord r = q.record();
    BillHeader h;
    for (int i = 0; i < r.count(); ++i) {
        const QString name = r.fieldName(i);
        const QVariant v = r.value(i);
        if (name.compare(QLatin1String("Autoid"), Qt::CaseInsensitive) == 0)
            h.id = v.toLongLong();
        else if (name.compare(QLatin1String("Resumited"), Qt::CaseInsensitive) == 0)
            h.resumited = v.toInt() == 1;
        else if (name.compare(QLatin1String("BillNo"), Qt::CaseInsensitive) == 0)
            h.billNo = v.toString();
        else if (name.compare(QLatin1String("Memo"), Qt::CaseInsensitive) == 0)
            h.memo = v.toString();
        else if (name.compare(QLatin1String("Operator"), Qt::CaseInsensitive) == 0)
            h.operatorName = v.toString();
        else if (name.compare(QLatin1String("OperateDate"), Qt::CaseInsensitive) == 0)
            h.operateDate = vdb::Connection::toDateTime(v);
        else if (IsUserFieldName(name))
            h.values.insert(CanonicalUserFieldName(name), v);
        else {
            for (const QString &column : m_kind.headerColumns) {
                if (column.compare(name, Qt::CaseInsensitive) == 0)
                    h.values.insert(column, v);
            }
        }
    }
    m_stored.insert(h.id, h);
    return h;
}

QList<DetailRow> BillFrame::loadRows(qint64 billId) const
{
    return detailRowsOf(m_connection.exec(
        QStringLiteral("SELECT * FROM %1 WHERE BillId = ? ORDER BY Autoid").arg(m_kind.detailTable), {billId}));
}

QHash<qint64, QVariantMap> BillFrame::loadUserColumns(qint64 billId, qint64 fromId, qint64 toId,
                                                      const QStringList &columns) const
{
    QStringList names;
    for (const QString &c : columns)
        if (IsUserFieldName(c))
            names.append(CanonicalUserFieldName(c));
    QHash<qint64, QVariantMap> out;
    if (names.isEmpty())
        return out;
    // Prepared once per column list, and one row found by its key: the bill's index would walk all its rows.
    const QString select =
        QStringLiteral("SELECT Autoid, %1 FROM %2 WHERE ").arg(names.join(QLatin1String(", ")), m_kind.detailTable);
    QSqlQuery &q = fromId == toId
                       ? m_connection.execCached(select + QStringLiteral("Autoid = ? AND BillId = ?"), {fromId, billId})
                       : m_connection.execCached(select + QStringLiteral("BillId = ? AND Autoid >= ? AND Autoid <= ?"),
                                                 {billId, fromId, toId});
    while (q.next()) {
        QVariantMap values;
        for (int i = 0; i < names.size(); ++i)
            values.insert(names[i], q.value(i + 1));
        out.insert(q.value(0).toLongLong(), values);
    }
    q.finish();
    return out;
}

void BillFrame::setUserRowColumns(const QStringList &columns)
{
    m_userRowColumns.clear();
    m_userColumnsReturned.clear();
    // Joined into statement text: user-defined column names only.
    for (const QString &c : columns) {
        if (!IsUserFieldName(c))
            continue;
        m_userRowColumns.append(CanonicalUserFieldName(c));
        m_userColumnsReturned += QStringLiteral(", ") + m_userRowColumns.last();
    }
}

void BillFrame::takeUserColumns(const QSqlQuery &q, int first, QVariantMap &values) const
{
    for (int i = 0; i < m_userRowColumns.size(); ++i)
        values.insert(m_userRowColumns[i], q.value(first + i));
}

QList<DetailRow> BillFrame::detailRowsOf(QSqlQuery q) const
{
    const QSqlRecord r = q.record();
    const auto at = [&r](const char *name) { return r.indexOf(QLatin1String(name)); };
    const int id = at("Autoid"), bill = at("BillId"), mode = at("CheckMode"), code = at("Barcode"),
              product = at("ProductId"), type = at("ProductTypeId"), memo = at("Memo");
    QList<QPair<QString, int>> extra;
    for (const QString &c : m_kind.detailColumns)
        extra.append({c, r.indexOf(c)});
    for (int i = 0; i < r.count(); ++i)
        if (IsUserFieldName(r.fieldName(i)))
            extra.append({CanonicalUserFieldName(r.fieldName(i)), i});
    QList<DetailRow> rows;
    while (q.next()) {
        DetailRow row;
        row.id = q.value(id).toLongLong();
        row.billId = q.value(bill).toLongLong();
        row.checkMode = mode >= 0 ? q.value(mode).toInt() : 1;
        row.barcode = code >= 0 ? q.value(code).toString() : QString();
        row.productId = product >= 0 ? q.value(product).toLongLong() : 0;
        row.productTypeId = type >= 0 ? q.value(type).toInt() : 0;
        row.memo = q.value(memo).toString();
        for (const auto &[name, index] : extra)
            row.values.insert(name, q.value(index));
        rows.append(row);
    }
    return rows;
}

int BillFrame::rowCount(qint64 billId) const
{
    return m_connection
        .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE BillId = ?").arg(m_kind.detailTable), {billId})
        .toInt();
}

BillFrame::Fingerprint BillFrame::fingerprint(qint64 billId) const
{
    Fingerprint f;
    QSqlQuery h =
        m_connection.exec(QStringLiteral("SELECT Resumited FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable), {billId});
    if (!h.next())
        return f;
    f.exists = true;
    f.resumited = h.value(0).toInt() == 1;
    QSqlQuery r = m_connection.exec(
        QStringLiteral("SELECT count(*), COALESCE(sum(Autoid), 0) FROM %1 WHERE BillId = ?").arg(m_kind.detailTable),
        {billId});
    if (r.next()) {
        f.rows = r.value(0).toLongLong();
        f.idSum = r.value(1).toLongLong();
    }
    return f;
}

Notice BillFrame::headerRefusal(qint64 billId, bool deleting) const
{
    if (billId <= 0)
        return Notice::stop(text::noHeader());
    const QVariant resumited = m_connection.scalar(
        QStringLiteral("SELECT Resumited FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable), {billId});
    if (!resumited.isValid())
        return Notice::stop(text::billGone());
    return Notice::stop(deleting ? text::submittedNoDelete() : text::submitted());
}

Outcome BillFrame::saveHeader(BillHeader &header)
{
    if (const std::optional<Notice> refusal = validateHeader(header))
        return Outcome::refused(*refusal);
    try {
        checkColumns(header.values, m_kind.headerColumns);
        QStringList columns;
        QVariantList binds;
        for (auto it = header.values.cbegin(); it != header.values.cend(); ++it) {
            columns << it.key();
            binds << bindable(it.value());
        }
        if (header.id > 0)
            return updateHeader(header);

        vdb::Transaction t(m_connection);
        // New numbers of every kind queue on the one settings row, so the free-number test below and the insert act
        // as one step between clients; templates made of the clock alone repeat within a second.
        m_connection.exec(QStringLiteral("UPDATE SysParam SET SingleRow = SingleRow"));
        const QString base = header.billNo;
        // One statement walks base, base-2, base-3 ... through the number index while they are taken, and counts them.
        const int taken =
            m_connection
                .scalar(QStringLiteral("WITH RECURSIVE taken(n) AS (SELECT 1 WHERE EXISTS (SELECT 1 FROM %1 WHERE "
                                       "upper(BillNo) = upper(?)) UNION ALL SELECT n + 1 FROM taken WHERE EXISTS "
                                       "(SELECT 1 FROM %1 WHERE upper(BillNo) = upper(CAST(? AS VARCHAR(60)) || '-' || "
                                       "CAST(n + 1 AS VARCHAR(12))))) SELECT count(*) FROM taken")
                            .arg(m_kind.mainTable),
                        {base, base})
                .toInt();
        const QString number = taken == 0 ? base : base + QLatin1Char('-') + QString::number(taken + 1);
        const int width = BillNoColumnWidth(m_kind.rightsModuleId);
        if (width > 0 && number.size() > width)
            return Outcome::refused(Notice::except(QStringLiteral("单据编号超过%1个字符：%2").arg(width).arg(number)));

        if (const std::optional<Notice> refusal = checkHeaderInSave(header))
            return Outcome::refused(*refusal);
        insertingHeader(header);
        checkColumns(header.values, m_kind.headerColumns);
        columns.clear();
        binds.clear();
        for (auto it = header.values.cbegin(); it != header.values.cend(); ++it) {
            columns << it.key();
            binds << bindable(it.value());
        }
        QString names = QStringLiteral("Resumited, BillNo, Memo, Operator, OperateDate");
        QString marks = QStringLiteral("0, ?, ?, ?, ?");
        for (const QString &c : columns) {
            names += QStringLiteral(", ") + c;
            marks += QStringLiteral(", ?");
        }
        QVariantList all{
            number, header.memo, header.operatorName.left(kOperatorWidth),
            m_connection.bindDateTime(header.operateDate.isValid() ? header.operateDate : m_connection.serverTime())};
        all += binds;
        const qint64 id = m_connection.insertReturningId(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_kind.mainTable, names, marks), all);
        t.commit();
        header.id = id;
        header.billNo = number;
        header.resumited = false;
        m_stored.insert(id, header);
        return Outcome::done();
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

Outcome BillFrame::insertRow(DetailRow &row)
{
    try {
        checkColumns(row.values, m_kind.detailColumns);
        std::optional<Notice> refusal;
        {
            vdb::Transaction t(m_connection);
            // The header first, as every change of a bill takes its locks: a submit or delete waits for this row.
            QSqlQuery h =
                m_connection.exec(QStringLiteral("SELECT Resumited FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable) +
                                      lockClause(m_connection, QStringLiteral("FOR SHARE")),
                                  {row.billId});
            const bool open = h.next() && h.value(0).toInt() != 1;
            h.finish();
            if (!open)
                throw SubmitRefused{};
            completeTypedRow(row);
            refusal = checkTypedRow(row);
            if (!refusal) {
                QString names = QStringLiteral("BillId, Memo");
                QVariantList binds{row.billId, row.memo};
                // Rows without a product come from no scan and have no scan mode.
                if (m_kind.productRows && m_kind.checkModeColumn) {
                    names += QStringLiteral(", CheckMode");
                    binds << row.checkMode;
                }
                if (m_kind.productRows) {
                    names += QStringLiteral(", Barcode, ProductTypeId");
                    binds << row.barcode << row.productTypeId;
                    if (m_kind.productIdColumn) {
                        names += QStringLiteral(", ProductId");
                        binds << row.productId;
                    }
                }
                for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
                    if (IsUserFieldName(it.key()))
                        continue; // the columns' defaults
                    names += QStringLiteral(", ") + it.key();
                    binds << bindable(it.value());
                }
                QString marks = QStringLiteral("?");
                for (int i = 1; i < binds.size(); ++i)
                    marks += QStringLiteral(", ?");
                row.id = m_connection.insertReturningId(
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_kind.detailTable, names, marks), binds);
                t.commit();
            }
        }
        if (refusal)
            return Outcome::refused(*refusal);
        return Outcome::done();
    } catch (const SubmitRefused &) {
        return Outcome::refused(headerRefusal(row.billId, false));
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

Outcome BillFrame::updateHeader(const BillHeader &header)
{
    const auto stored = m_stored.constFind(header.id);
    const bool known = stored != m_stored.cend();
    QStringList set;
    QVariantList binds;
    // A warehouse may be written again as it stands, but changed only while the bill has no rows.
    QString rowBoundWhere;
    QVariantList rowBoundBinds;
    QString firstRowBound;
    if (!known || !sameValue(stored->memo, header.memo)) {
        set << QStringLiteral("Memo = ?");
        binds << header.memo;
    }
    for (auto it = header.values.cbegin(); it != header.values.cend(); ++it) {
        if (known && stored->values.contains(it.key()) && sameValue(stored->values.value(it.key()), it.value()))
            continue;
        set << it.key() + QStringLiteral(" = ?");
        binds << bindable(it.value());
        if (m_kind.rowBoundColumns.contains(it.key(), Qt::CaseInsensitive)) {
            rowBoundWhere += QStringLiteral(" AND (%1 = ? OR NOT EXISTS (SELECT 1 FROM %2 WHERE BillId = ?))")
                                 .arg(it.key(), m_kind.detailTable);
            rowBoundBinds << bindable(it.value()) << header.id;
            if (firstRowBound.isEmpty())
                firstRowBound = it.key();
        }
    }
    const bool rowBound = !rowBoundWhere.isEmpty();
    const QString state = QStringLiteral("SELECT Resumited FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable);
    if (set.isEmpty()) {
        // Nothing to write; a submitted or deleted header is still refused as an update of it would be.
        const QVariant resumited = m_connection.scalar(state, {header.id});
        if (!resumited.isValid() || resumited.toInt() == 1)
            return Outcome::refused(headerRefusal(header.id, false));
        m_stored.insert(header.id, header);
        return Outcome::done();
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE Autoid = ? AND Resumited = 0")
                      .arg(m_kind.mainTable, set.join(QStringLiteral(", ")));
    binds << header.id;
    sql += rowBoundWhere;
    binds += rowBoundBinds;
    vdb::Transaction t(m_connection);
    if (const std::optional<Notice> refusal = checkHeaderInSave(header))
        return Outcome::refused(*refusal);
    // An append holds the header shared while it adds its row. Locking the header first waits for it, so that the
    // update, a statement of its own, sees that row; appends after it wait for this change.
    if (rowBound && m_connection.isPostgres())
        m_connection.exec(
            QStringLiteral("SELECT Autoid FROM %1 WHERE Autoid = ? FOR NO KEY UPDATE").arg(m_kind.mainTable),
            {header.id});
    if (m_connection.execAffected(sql, binds) == 0) {
        t.commit();
        const QVariant resumited = m_connection.scalar(state, {header.id});
        if (rowBound && resumited.isValid() && resumited.toInt() == 0)
            return Outcome::refused(Notice::stop(text::rowBound()).on(firstRowBound));
        return Outcome::refused(headerRefusal(header.id, false));
    }
    t.commit();
    m_stored.insert(header.id, header);
    return Outcome::done();
}

Outcome BillFrame::saveRow(const DetailRow &row)
{
    try {
        checkColumns(row.values, m_kind.detailColumns);
        QString set = QStringLiteral("Memo = ?");
        QVariantList binds{row.memo};
        for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
            if (IsUserFieldName(it.key()))
                continue; // shown read-only in the row grids
            set += QStringLiteral(", ") + it.key() + QStringLiteral(" = ?");
            binds << bindable(it.value());
        }
        binds << row.id;
        const int n = m_connection.execAffected(
            QStringLiteral(
                "UPDATE %1 SET %2 WHERE Autoid = ? AND BillId IN (SELECT Autoid FROM %3 WHERE Resumited = 0)")
                .arg(m_kind.detailTable, set, m_kind.mainTable),
            binds);
        if (n == 0) {
            const QVariant billId = m_connection.scalar(
                QStringLiteral("SELECT BillId FROM %1 WHERE Autoid = ?").arg(m_kind.detailTable), {row.id});
            return Outcome::refused(billId.isValid() ? headerRefusal(billId.toLongLong(), false)
                                                     : Notice::stop(text::billGone()));
        }
        return Outcome::done();
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

Outcome BillFrame::deleteRow(qint64 rowId)
{
    try {
        vdb::Transaction t(m_connection);
        // The header lock keeps a submit from counting rows while one of them is being deleted.
        QSqlQuery q = m_connection.exec(
            QStringLiteral("SELECT m.Resumited FROM %1 d JOIN %2 m ON m.Autoid = d.BillId WHERE d.Autoid = ?")
                    .arg(m_kind.detailTable, m_kind.mainTable) +
                lockClause(m_connection, QStringLiteral("FOR SHARE OF m")),
            {rowId});
        if (!q.next())
            return Outcome::done(); // already gone
        const bool submitted = q.value(0).toInt() == 1;
        q.finish();
        if (submitted)
            return Outcome::refused(Notice::stop(text::submittedNoDelete()));
        m_connection.exec(QStringLiteral("DELETE FROM %1 WHERE Autoid = ?").arg(m_kind.detailTable), {rowId});
        t.commit();
        return Outcome::done();
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

Outcome BillFrame::deleteBill(qint64 billId)
{
    try {
        {
            vdb::Transaction t(m_connection);
            if (m_connection.execAffected(
                    QStringLiteral("DELETE FROM %1 WHERE Autoid = ? AND Resumited = 0").arg(m_kind.mainTable),
                    {billId}) != 1)
                throw SubmitRefused{};
            m_connection.exec(QStringLiteral("DELETE FROM %1 WHERE BillId = ?").arg(m_kind.detailTable), {billId});
            t.commit();
        }
        return Outcome::done();
    } catch (const SubmitRefused &) {
        return Outcome::refused(headerRefusal(billId, true));
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

bool BillFrame::dropEmptyHeader(qint64 billId)
{
    try {
        vdb::Transaction t(m_connection);
        const int n = m_connection.execAffected(
            QStringLiteral("DELETE FROM %1 WHERE Autoid = ? AND Resumited = 0 AND NOT EXISTS (SELECT 1 FROM %2 "
                           "WHERE BillId = ?)")
                .arg(m_kind.mainTable, m_kind.detailTable),
            {billId, billId});
        t.commit();
        if (n != 1)
            return false;
        m_stored.remove(billId);
        return true;
    } catch (const vdb::DbError &) {
        return false; // the header stays, as a saved bill the user can still delete
    }
}

ScanResult BillFrame::scan(qint64 billId, const QString &code, codes::ScanMode mode, const ScanHooks &hooks,
                           const ScanContext &context)
{
    ScanResult result;
    m_scanContext = context;
    if (billId <= 0) {
        result.failure = Notice::stop(text::noHeader());
        return result;
    }
    Resolution resolution;
    try {
        resolution = resolveCode(m_connection, code, mode);
    } catch (const vdb::DbError &e) {
        result.failure = Notice::except(e.text());
        return result;
    }
    if (!resolution.found()) {
        if (hooks.show)
            hooks.show(Notice::stop(resolution.notFound));
        return result;
    }
    result.productCount = int(resolution.products.size());
    if (!resolution.empty.isEmpty() && hooks.show)
        hooks.show(Notice::stop(resolution.empty));

    for (int i = 0; i < resolution.products.size(); ++i) {
        if (hooks.beforeProduct)
            hooks.beforeProduct();
        const ScannedProduct &product = resolution.products.at(i);
        AppendAttempt a = appendProduct(billId, product, mode, false);
        if (a.kind == AppendAttempt::Ask) {
            if (!hooks.ask || !hooks.ask(a.notice))
                continue;
            a = appendProduct(billId, product, mode, true);
        }
        switch (a.kind) {
        case AppendAttempt::Appended:
            m_scanContext.currentRow = a.row.values;
            ++m_scanContext.rowCount;
            result.appended.append(a.row);
            result.lastAppended = i == resolution.products.size() - 1;
            if (hooks.appended)
                hooks.appended(a.row);
            break;
        case AppendAttempt::Refused:
            if (hooks.show)
                hooks.show(a.notice);
            break;
        case AppendAttempt::Ask: // a second question after Yes cannot happen; treat it as No
            break;
        case AppendAttempt::Failed:
            result.failure = a.notice;
            return result;
        }
    }
    return result;
}

QDate BillFrame::scanToday() const
{
    if (!m_scanContext.today.isValid())
        m_scanContext.today = m_connection.serverTime().date();
    return m_scanContext.today;
}

void BillFrame::step(const QString &name) const
{
    if (m_stepHook)
        m_stepHook(name);
}

Outcome BillFrame::submit(qint64 billId)
{
    // Two submits over shared stock or order lines can deadlock on PostgreSQL; the server then rolls one back whole,
    // and trying it again is safe.
    for (int attempt = 0;; ++attempt) {
        try {
            vdb::Transaction t(m_connection);
            QVariantMap header;
            {
                const QString columns = m_kind.headerColumns.isEmpty()
                                            ? QStringLiteral("Autoid")
                                            : m_kind.headerColumns.join(QStringLiteral(", "));
                Statement mark(
                    m_connection,
                    QStringLiteral("UPDATE %1 SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0 RETURNING %2")
                        .arg(m_kind.mainTable, columns));
                QSqlQuery &q = mark.run({billId});
                if (!q.next())
                    throw SubmitRefused{};
                for (const QString &c : m_kind.headerColumns)
                    header.insert(c, q.record().value(c));
                while (q.next()) {
                }
            }
            step(QStringLiteral("header"));
            if (const std::optional<Notice> refusal = checkHeaderAtSubmit(billId, header))
                throw SubmitRefused{refusal};
            const int rows = rowCount(billId);
            if (rows == 0 && !m_kind.submitWithoutRows)
                return Outcome::refused(Notice::stop(text::noRows()));
            submitEffects(billId, rows, header);
            t.commit();
            return Outcome::done(Notice::info(text::submitDone()));
        } catch (const SubmitRefused &refused) {
            if (refused.notice)
                return Outcome::refused(*refused.notice);
            try {
                const Notice why = explainRefusedSubmit(billId);
                // Refused by another client's change that it has since taken back (its own submit failed): every
                // row stands as the submit expects again, so it is tried once more.
                if (why.exception && why.text == text::stateChanged() && attempt < kConflictAttempts - 1)
                    continue;
                return Outcome::refused(why);
            } catch (const vdb::DbError &e) {
                return Outcome::refused(Notice::except(e.text()));
            }
        } catch (const vdb::DbError &e) {
            if (isDeadlock(e) && attempt < kConflictAttempts - 1)
                continue;
            return Outcome::refused(Notice::except(e.text()));
        }
    }
}

} // namespace vbill
