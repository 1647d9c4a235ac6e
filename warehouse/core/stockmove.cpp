/*
 * Appends scanned products to stock-out and transfer vouchers and, at submit, changes the
 * products, the stock counts and, for stock-out, the order lines. The base class runs one append
 * as a short transaction: lock header and product, judge, compute the kind's columns, insert. The
 * two kinds supply the tests, the header column naming the warehouse left, and the submit's
 * effects. Appends and submits share the SQL that prepare() builds, so it must run before either
 * uses m_sql. A submit proves its products first by comparing the rows changed with the rows of
 * the voucher, and touches counts only afterwards.
 */
#include "stockmove.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace vwh {

namespace {

// These endings go to productWarning together with the product code, hence the leading space.
// notInOutWarehouse builds its own text because there the code stands inside the sentence.
const QString kNotChecked = QStringLiteral(" 未经质量检查，禁止出库！");
const QString kBadRefused = QStringLiteral(" 是不良品，禁止出库！");
const QString kNotInStock = QStringLiteral(" 未入库！");
const QString kDelivered = QStringLiteral(" 已出库！");
const QString kPendingOut = QStringLiteral(" 重复出库！");
const QString kOtherWarehouse = QStringLiteral(" 仓库名称不符！");
const QString kBadAsk = QStringLiteral(" 是不良品，是否允许出库？");
const QString kNoProductDate = QStringLiteral(" 没有生产日期，无法计算保修期！");
const QString kPendingTransfer = QStringLiteral(" 重复调拨！");

QString notInOutWarehouse(const QString &code)
{
    return QStringLiteral("警告：在调出仓库不存在产品条码 ") + code + QStringLiteral("！");
}

// Whitespace alone counts as blank, so a Salesman of two spaces is refused like a null one.
bool isBlank(const QVariant &v)
{
    return v.isNull() || v.toString().trimmed().isEmpty();
}

// Counted per product type of the rows, ordered by type so that two submits take the stock rows in one order.
QString stockUpsert(const QString &detailTable, const QString &quantity)
{
    // The quantity is a signed count. Three rows of a type with 10 in stock give -3 for a
    // stock-out, and the conflict branch makes 10 + -3 = 7. A type without a stock row in that
    // warehouse gets one holding the signed count itself, and a null Quantity counts as 0.
    return QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) SELECT CAST(? AS INTEGER), "
                          "ProductTypeId, %2 FROM %1 WHERE BillId = ? GROUP BY ProductTypeId ORDER BY ProductTypeId "
                          "ON CONFLICT (WarehouseId, ProductTypeId) DO UPDATE SET "
                          "Quantity = COALESCE(CurrentStock.Quantity, 0) + excluded.Quantity")
        .arg(detailTable, quantity);
}

} // namespace

// ---- the frame of both kinds ----------------------------------------------------------------------------------------

StockMoveVoucher::StockMoveVoucher(vdb::Connection &connection, const BillKind &kind, QString warehouseColumn,
                                   QString pendingEnding)
    : BillFrame(connection, kind)
    , m_warehouseColumn(std::move(warehouseColumn))
    , m_pendingEnding(std::move(pendingEnding))
{
}

StockMoveVoucher::~StockMoveVoucher() = default;

// Calls the virtual insertedColumns(), so it must not run in the base constructor: the heir's
// columns would be missing from the insert there.
StockMoveVoucher::Statements StockMoveVoucher::statements() const
{
    Statements s;
    // Used by the separate pending test and inside the insert, so both apply one rule. Codes
    // compare without regard to case, and the voucher being filled is not excluded: scanning a
    // product twice into the same voucher is refused too.
    const QString pendingWhere =
        QStringLiteral(
            "SELECT 1 FROM %1 d JOIN %2 m ON m.Autoid = d.BillId WHERE upper(d.Barcode) = upper(?) AND m.Resumited = 0")
            .arg(m_kind.detailTable, m_kind.mainTable);
    // The header first, then the product, as the submit and the row delete take them: the other order deadlocks
    // against a submit of the same voucher.
    s.lockHeader = QStringLiteral("SELECT Resumited, %1, BillDate FROM %2 WHERE Autoid = ?")
                       .arg(m_warehouseColumn, m_kind.mainTable) +
                   lockClause(m_connection, QStringLiteral("FOR SHARE"));
    // The lock names p alone because PostgreSQL refuses to lock the nullable side of an outer
    // join. The left join keeps a product whose type is missing; its period and unit then read as
    // 0.
    s.lockProduct =
        QStringLiteral("SELECT p.Autoid, p.ProductCode, p.ProductTypeId, p.QCStatus, p.Status, p.WarehouseId, "
                       "p.ProductDate, t.WarrantyPeriod, t.TimeUnit FROM Product p LEFT JOIN ProductType t "
                       "ON t.Autoid = p.ProductTypeId WHERE p.Autoid = ?") +
        lockClause(m_connection, QStringLiteral("FOR NO KEY UPDATE OF p"));
    s.pending = pendingWhere + QStringLiteral(" LIMIT 1");
    // Placeholders in the select list of an INSERT ... SELECT take no type from the target columns
    // in PostgreSQL, so each one is cast.
    QString names = QStringLiteral("BillId, CheckMode, Barcode, ProductId, ProductTypeId");
    QString values =
        QStringLiteral("CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS VARCHAR(50)), CAST(? AS INTEGER), "
                       "CAST(? AS INTEGER)");
    // The order here must match the bind loop in appendOnce. On PostgreSQL each of these columns
    // is cast to a timestamp, so a kind that adds a column of another type needs a different cast
    // here.
    for (const QString &c : insertedColumns()) {
        names += QStringLiteral(", ") + c;
        values += m_connection.isPostgres() ? QStringLiteral(", CAST(? AS TIMESTAMP)") : QStringLiteral(", ?");
    }
    // The pending test again inside the insert: two clients passing the test at once cannot both append.
    s.insertRow = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (%4) RETURNING Autoid")
                      .arg(m_kind.detailTable, names, values, pendingWhere);
    // Goes into the product update and the order line count as a set of ids: a product listed
    // twice in the voucher is changed and counted once.
    const QString billProducts = QStringLiteral("SELECT ProductId FROM %1 WHERE BillId = ?").arg(m_kind.detailTable);
    // Both forms change a product only while it is in stock in the warehouse it leaves, which
    // makes the affected row count a proof of the expected state. Their binds differ in order:
    // bill, warehouse for stock-out; in warehouse, bill, out warehouse for the transfer.
    s.products = m_kind.detailTable == stockOutKind().detailTable
                     ? QStringLiteral("UPDATE Product SET Status = 2 WHERE ") +
                           inIds(m_connection, QStringLiteral("Autoid"), billProducts) +
                           QStringLiteral(" AND Status = 1 AND WarehouseId = ?")
                     : QStringLiteral("UPDATE Product SET WarehouseId = ?, Status = 1 WHERE ") +
                           inIds(m_connection, QStringLiteral("Autoid"), billProducts) +
                           QStringLiteral(" AND Status = 1 AND WarehouseId = ?");
    s.stockOut = stockUpsert(m_kind.detailTable, QStringLiteral("-count(*)"));
    s.stockIn = stockUpsert(m_kind.detailTable, QStringLiteral("count(*)"));
    s.orderLines =
        QStringLiteral("UPDATE OrderDetail SET StockOutQuantity = COALESCE(OrderDetail.StockOutQuantity, 0) + x.n "
                       "FROM (SELECT p.OrderId AS LineId, count(*) AS n FROM Product p WHERE ") +
        inIds(m_connection, QStringLiteral("p.Autoid"), billProducts) +
        QStringLiteral(" GROUP BY p.OrderId) x WHERE OrderDetail.Autoid = x.LineId");
    return s;
}

void StockMoveVoucher::prepare()
{
    // The prepared statements belong to one connection generation, and the insert's text also
    // depends on the user columns it returns. A change in either rebuilds the whole set.
    if (m_lockHeader && m_generation == m_connection.generation() && m_insertReturns == userColumnsReturned())
        return;
    // The submits execute these texts directly, which is why submitEffects calls prepare()
    // although it uses none of the prepared statements.
    m_sql = statements();
    m_lockHeader = std::make_unique<Statement>(m_connection, m_sql.lockHeader);
    m_lockProduct = std::make_unique<Statement>(m_connection, m_sql.lockProduct);
    m_pending = std::make_unique<Statement>(m_connection, m_sql.pending);
    m_insertReturns = userColumnsReturned();
    m_insert = std::make_unique<Statement>(m_connection, m_sql.insertRow + m_insertReturns);
    m_generation = m_connection.generation();
}

bool StockMoveVoucher::isPending(const QString &code)
{
    prepare();
    // The answer is taken before finish(), which ends the query whose row it comes from.
    const bool found = m_pending->run({code}).next();
    m_pending->finish();
    return found;
}

AppendAttempt StockMoveVoucher::appendProduct(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                              bool confirmed)
{
    // Repeats only after a retryable database error, each time with a new transaction and freshly
    // read state. Refusals and questions return at once; a conflict in the last allowed attempt
    // goes back as Failed with the database's text.
    for (int attempt = 1;; ++attempt) {
        AppendAttempt a = appendOnce(billId, product, mode, confirmed);
        if (!a.conflict || attempt == kConflictAttempts)
            return a;
    }
}

// One attempt. Every outcome except Appended leaves before the commit, so a refusal or a question
// adds no row.
AppendAttempt StockMoveVoucher::appendOnce(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                           bool confirmed)
{
    AppendAttempt a;
    try {
        // Runs ahead of the transaction, so that preparing statements does not lengthen the time
        // the locks are held.
        prepare();
        vdb::Transaction t(m_connection);
        LockedHeader h;
        {
            // The scope ends the use of this query before the next statement runs; each path out
            // of it calls finish() first.
            QSqlQuery &q = m_lockHeader->run({billId});
            if (!q.next()) {
                m_lockHeader->finish();
                a.kind = AppendAttempt::Failed;
                a.notice = headerRefusal(billId, false);
                return a;
            }
            h.submitted = q.value(0).toInt() == 1;
            h.warehouseId = q.value(1).toInt();
            h.billDate = q.value(2);
            m_lockHeader->finish();
        }
        // The shared lock on the header keeps a submit from marking it until this transaction
        // ends, so the answer still holds when the row is inserted.
        if (h.submitted) {
            a.kind = AppendAttempt::Failed;
            a.notice = Notice::stop(text::submitted());
            return a;
        }
        LockedProduct p;
        {
            // Found by id, not by the scanned text. The code stored with the product is the one
            // judged, inserted and shown from here on.
            QSqlQuery &q = m_lockProduct->run({product.id});
            if (!q.next()) {
                m_lockProduct->finish();
                a.kind = AppendAttempt::Refused;
                a.notice = Notice::stop(scanCodeCaption(codes::ScanMode::Product) + QStringLiteral("不存在！"));
                return a;
            }
            p.id = q.value(0).toLongLong();
            p.code = q.value(1).toString();
            p.productTypeId = q.value(2).toInt();
            p.qcStatus = q.value(3).toInt();
            p.status = q.value(4).toInt();
            p.warehouseId = q.value(5).toInt();
            p.productDate = q.value(6);
            p.warrantyPeriod = q.value(7).toInt();
            p.timeUnit = q.value(8).toInt();
            m_lockProduct->finish();
        }
        // The pending test is passed as a callback, so the query runs only if the kind's tests
        // reach it. It runs inside this transaction, under the locks already taken.
        const Judgement j = judge(
            p, h, [&] { return isPending(p.code); }, confirmed);
        if (j.verdict != Verdict::Accept) {
            // Ask ends this transaction as well. The answer Yes comes back as a new call with
            // confirmed set, which locks and judges the product again, since its state may have
            // changed while the question stood.
            a.kind = j.verdict == Verdict::Ask ? AppendAttempt::Ask : AppendAttempt::Refused;
            a.notice = j.notice;
            return a;
        }
        QVariantMap values;
        // Reached only by accepted products, so a missing production date is never reported in
        // place of a failed stock test.
        if (const std::optional<Notice> refusal = rowValues(p, h, values)) {
            a.kind = AppendAttempt::Refused;
            a.notice = *refusal;
            return a;
        }
        const int checkMode = codes::checkModeOf(mode);
        // Follows the placeholders of insertRow: these five, the kind's columns, then the code
        // again for the NOT EXISTS. That makes seven values for a stock-out and six for a
        // transfer.
        QVariantList binds{billId, checkMode, p.code, p.id, p.productTypeId};
        for (const QString &c : insertedColumns()) {
            const QVariant v = values.value(c);
            // Anything but a QDateTime is bound as it is, including the empty value that stands
            // for no warranty end.
            if (v.metaType().id() != QMetaType::QDateTime) {
                binds << v;
                continue;
            }
            const QDateTime d = v.toDateTime();
            // The text is made again only when the date differs from the last one bound. The null
            // test covers the first use, when no text exists yet.
            if (d != m_lastBoundDate || m_lastBoundText.isNull()) {
                m_lastBoundDate = d;
                m_lastBoundText = m_connection.bindDateTime(d);
            }
            binds << m_lastBoundText;
        }
        binds << p.code;
        QSqlQuery &ins = m_insert->run(binds);
        // No row returned means the NOT EXISTS failed: the code already sits in an unsubmitted
        // voucher of this kind, possibly this one. This is the pending refusal for products
        // accepted without a question.
        if (!ins.next()) {
            m_insert->finish();
            a.kind = AppendAttempt::Refused;
            a.notice = Notice::warning(text::productWarning(p.code, m_pendingEnding));
            return a;
        }
        // Column 0 is the new row's Autoid; the user columns appended to RETURNING follow from
        // index 1. Both are read before finish().
        a.row.id = ins.value(0).toLongLong();
        takeUserColumns(ins, 1, values);
        m_insert->finish();
        // The kind becomes Appended only after the commit succeeds. If the commit throws, the
        // catch below reports Failed although a row id was already read.
        t.commit();
        a.kind = AppendAttempt::Appended;
        a.row.billId = billId;
        a.row.checkMode = checkMode;
        a.row.barcode = p.code;
        a.row.productId = p.id;
        a.row.productTypeId = p.productTypeId;
        a.row.values = values;
        return a;
    } catch (const vdb::DbError &e) {
        a.kind = AppendAttempt::Failed;
        a.notice = Notice::except(e.text());
        a.conflict = e.retryable();
        return a;
    }
}

Notice StockMoveVoucher::productNotInPlace(qint64 billId, int warehouseId)
{
    // Takes the first offending row in the order of entry. The left join keeps rows whose product
    // no longer exists, and a null Status counts as 0, not in stock.
    QSqlQuery q = m_connection.exec(
        QStringLiteral("SELECT d.Barcode, p.Autoid, p.Status FROM %1 d LEFT JOIN Product p ON p.Autoid = d.ProductId "
                       "WHERE d.BillId = ? AND (p.Autoid IS NULL OR COALESCE(p.Status, 0) <> 1 OR p.WarehouseId <> ?) "
                       "ORDER BY d.Autoid LIMIT 1")
            .arg(m_kind.detailTable),
        {billId, warehouseId});
    if (q.next()) {
        const QString code = q.value(0).toString();
        // The cases narrow down: product gone, delivered, in another state than in stock. What is
        // left is in stock but in a different warehouse.
        if (q.value(1).isNull())
            return Notice::stop(text::productWarning(code, QStringLiteral(" 不存在！")));
        const int status = q.value(2).toInt();
        if (status == int(codes::ProductStatus::Delivered))
            return Notice::warning(text::productWarning(code, kDelivered));
        if (status != int(codes::ProductStatus::InStock))
            return Notice::warning(text::productWarning(code, kNotInStock));
        // Moved away meanwhile, by another voucher's submit.
        return Notice::warning(text::productWarning(code, QStringLiteral(" 已不在该仓库，提交失败！")));
    }
    // All products are in place, yet the submit counted fewer changes than rows: a product listed
    // twice is updated once, so three rows holding two products change only 2. The barcode of such
    // a product is named with the pending ending.
    QSqlQuery d = m_connection.exec(
        QStringLiteral("SELECT min(Barcode) FROM %1 WHERE BillId = ? GROUP BY ProductId HAVING count(*) > 1")
            .arg(m_kind.detailTable),
        {billId});
    if (d.next())
        return Notice::stop(text::productWarning(d.value(0).toString(), m_pendingEnding));
    // Neither cause is found in the state read now, so it must differ from what the submit met.
    return Notice::except(text::stateChanged());
}

// Checks the header before the products, because a missing or already submitted voucher explains
// the refusal by itself. The warehouse comes from the kind's own column: the one the products
// leave.
Notice StockMoveVoucher::explainRefusedSubmit(qint64 billId)
{
    QSqlQuery h = m_connection.exec(
        QStringLiteral("SELECT Resumited, %1 FROM %2 WHERE Autoid = ?").arg(m_warehouseColumn, m_kind.mainTable),
        {billId});
    // A positive id belonged to a voucher that is no longer there; otherwise no header was saved
    // yet.
    if (!h.next())
        return Notice::stop(billId > 0 ? text::billGone() : text::noHeader());
    if (h.value(0).toInt() == 1)
        return Notice::stop(text::submitted());
    return productNotInPlace(billId, h.value(1).toInt());
}

// ---- stock-out ------------------------------------------------------------------------------------------------------

StockOutSettings readStockOutSettings(vdb::Connection &connection)
{
    StockOutSettings s;
    QSqlQuery q = connection.exec(QStringLiteral("SELECT * FROM SysParam"));
    // Without a SysParam row the defaults of the struct stand, with the warranty starting at the
    // bill date. A null column in an existing row reads as 0 instead, and a warranty mode of 0
    // makes rowValues start from the scan day.
    if (q.next()) {
        const QSqlRecord r = q.record();
        s.shipmentAfterQC = r.value(QStringLiteral("ShipmentAfterQC")).toInt() == 1;
        s.ngOut = r.value(QStringLiteral("NG_Out")).toInt();
        s.warrantyMode = r.value(QStringLiteral("WarrantyPeriodMode")).toInt();
        s.allowModifyWarranty = r.value(QStringLiteral("AllowModifyWarrantyPeriod")).toInt() == 1;
    }
    return s;
}

// Works on calendar units: one month from 31 January ends on the last day of February, and a
// period of 0 ends at the start itself. An unknown unit also returns the start, cut to whole
// seconds.
QDateTime warrantyEnd(const QDateTime &start, int period, int timeUnit)
{
    // An invalid start gives an invalid end, which rowValues stores as null.
    if (!start.isValid())
        return {};
    QDateTime end = start;
    switch (timeUnit) {
    case int(codes::TimeUnit::Days):
        end = start.addDays(period);
        break;
    case int(codes::TimeUnit::Months):
        end = start.addMonths(period); // a day past the shorter month's end becomes its last day
        break;
    case int(codes::TimeUnit::Years):
        end = start.addYears(period);
        break;
    default:
        break;
    }
    // Rebuilds the time without its milliseconds: 10:20:30.456 becomes 10:20:30.
    const QTime t = end.time();
    end.setTime(QTime(t.hour(), t.minute(), t.second()));
    return end;
}

// Decides from its arguments alone, apart from the pending callback. A new test must go in at the
// place its message should take precedence, since a product failing several tests shows only the
// first.
Judgement judgeStockOut(const QString &code, int qcStatus, int status, bool inVoucherWarehouse,
                        const std::function<bool()> &pending, const StockOutSettings &settings, bool confirmed)
{
    const bool bad = codes::countsAsBad(qcStatus);
    if (qcStatus == 0 && settings.shipmentAfterQC)
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kNotChecked))};
    // Comes before the question and ignores `confirmed`: an answer of Yes cannot pass a bad
    // product when the setting is to refuse.
    if (bad && settings.ngOut == int(codes::NgMode::Refuse))
        return {Verdict::Refuse, Notice::stop(text::productWarning(code, kBadRefused))};
    if (status == int(codes::ProductStatus::Delivered))
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kDelivered))};
    // Any other stored value than in stock counts as never stocked: nothing could deliver it.
    if (status != int(codes::ProductStatus::InStock))
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kNotInStock))};
    // For a bad product in the right warehouse with ngOut at 1: if pending, it is refused as a
    // duplicate without a question; if not, it is asked about; once confirmed, it is accepted here
    // and the insert decides.
    const bool ask = bad && settings.ngOut == int(codes::NgMode::Ask) && !confirmed;
    // Without a question ahead the insert makes the pending test itself, atomically.
    if (inVoucherWarehouse && ask && pending && pending())
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kPendingOut))};
    if (!inVoucherWarehouse)
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kOtherWarehouse))};
    // Last of all, so nobody is asked about a product that another test would refuse anyway.
    if (ask)
        return {Verdict::Ask, Notice::question(text::productWarning(code, kBadAsk))};
    return {};
}

DeliveryVoucher::DeliveryVoucher(vdb::Connection &connection)
    : StockMoveVoucher(connection, stockOutKind(), QStringLiteral("Warehouseid"), kPendingOut)
    , m_settings(readStockOutSettings(connection))
{
}

// Reports one field at a time, the first that fails, and ties the notice to that field by name.
std::optional<Notice> DeliveryVoucher::validateHeader(const BillHeader &header) const
{
    if (header.intValue(QStringLiteral("Warehouseid")) == 0)
        return Notice::stop(text::noWarehouse()).on(QStringLiteral("Warehouseid"));
    if (isBlank(header.values.value(QStringLiteral("Salesman"))))
        return Notice::stop(text::noSalesman()).on(QStringLiteral("Salesman"));
    if (header.intValue(QStringLiteral("CustomerId")) == 0)
        return Notice::stop(text::noCustomer()).on(QStringLiteral("CustomerId"));
    // The warranty ends are computed from the bill date: without one they could not be.
    if (m_settings.warrantyMode == int(codes::WarrantyPeriodMode::BillDate) &&
        !vdb::Connection::toDateTime(header.values.value(QStringLiteral("BillDate"))).isValid())
        return Notice::stop(text::noBillDate()).on(QStringLiteral("BillDate"));
    return std::nullopt;
}

Judgement DeliveryVoucher::judge(const LockedProduct &p, const LockedHeader &h, const std::function<bool()> &pending,
                                 bool confirmed) const
{
    return judgeStockOut(p.code, p.qcStatus, p.status, p.warehouseId == h.warehouseId, pending, m_settings, confirmed);
}

// The warranty end for the new row. Modes that start from the bill or production date refuse when
// it is absent; the other paths always yield a value or null.
std::optional<Notice> DeliveryVoucher::rowValues(const LockedProduct &p, const LockedHeader &h,
                                                 QVariantMap &values) const
{
    const ScanContext &context = scanContext();
    // With no row in the voucher yet there is nothing to copy, so the first product falls through
    // to the scan day as its start.
    if (m_settings.warrantyMode == int(codes::WarrantyPeriodMode::CurrentRow) && context.rowCount > 0) {
        const QDateTime e = vdb::Connection::toDateTime(context.currentRow.value(QStringLiteral("WarrantyPeriod")));
        // The current row's end is taken over without using the product's own period; an end that
        // is blank there stays null in the new row.
        values.insert(QStringLiteral("WarrantyPeriod"), e.isValid() ? QVariant(e) : QVariant());
        return std::nullopt;
    }
    QVariant start;
    if (m_settings.warrantyMode == int(codes::WarrantyPeriodMode::BillDate)) {
        if (h.billDate.isNull() || h.billDate.toString().isEmpty())
            return Notice::stop(text::noBillDate());
        start = h.billDate;
    } else if (m_settings.warrantyMode == int(codes::WarrantyPeriodMode::ProductDate)) {
        if (p.productDate.isNull() || p.productDate.toString().isEmpty())
            return Notice::warning(text::productWarning(p.code, kNoProductDate));
        start = p.productDate;
    } else {
        // Midnight of the scan day, so all products scanned that day with the same period and unit
        // get the same end.
        start = scanToday().startOfDay();
    }
    // Parsing and date arithmetic cost more than the rest of a product's append: done once per start and type.
    const QString key = start.toString();
    // Start, period and unit fully determine the end, so the cache needs no reset when settings or
    // products change. Twenty products of one type under one bill date are computed once. The
    // initial period of -1 marks the cache as unfilled.
    if (key != m_lastEnd.start || p.warrantyPeriod != m_lastEnd.period || p.timeUnit != m_lastEnd.unit) {
        const QDateTime e = warrantyEnd(vdb::Connection::toDateTime(start), p.warrantyPeriod, p.timeUnit);
        // A start that has text but cannot be parsed caches a null end, and the product is still
        // appended.
        m_lastEnd = {key, p.warrantyPeriod, p.timeUnit, e.isValid() ? QVariant(e) : QVariant()};
    }
    values.insert(QStringLiteral("WarrantyPeriod"), m_lastEnd.end);
    return std::nullopt;
}

// The product update comes first because the counts below are taken from the voucher's rows: only
// when it has changed as many products as there are rows does each row stand for one distinct
// product. With five rows and one product moved away, 4 is not 5 and the submit is refused before
// any count changes.
void DeliveryVoucher::submitEffects(qint64 billId, int rowCount, const QVariantMap &header)
{
    const int warehouse = header.value(QStringLiteral("Warehouseid")).toInt();
    if (warehouse == 0)
        throw SubmitRefused{};
    prepare();
    // Every product must still be in stock in the voucher's warehouse; one delivered or moved meanwhile (by another
    // stock-out or a transfer) fails the whole voucher.
    if (m_connection.execAffected(m_sql.products, {billId, warehouse}) != rowCount)
        throw SubmitRefused{};
    step(QStringLiteral("products"));
    // The binds are turned round compared with the product update: warehouse first, then bill.
    m_connection.exec(m_sql.stockOut, {warehouse, billId});
    step(QStringLiteral("stock"));
    // Raises the delivered quantity of the order lines by the products just set to delivered.
    m_connection.exec(m_sql.orderLines, {billId});
    step(QStringLiteral("orders"));
}

// ---- transfer -------------------------------------------------------------------------------------------------------

Judgement judgeTransfer(const QString &code, int status, bool inOutWarehouse, const std::function<bool()> &pending)
{
    // Quality plays no part in a transfer: a bad or unchecked product may move between warehouses.
    if (status == int(codes::ProductStatus::Delivered))
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kDelivered))};
    if (status != int(codes::ProductStatus::InStock))
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kNotInStock))};
    // In the out warehouse the insert makes the pending test itself, atomically; elsewhere it decides the message.
    if (!inOutWarehouse) {
        // Either way the product is refused; the query only chooses between the duplicate message
        // and the one saying it is not in the out warehouse.
        if (pending && pending())
            return {Verdict::Refuse, Notice::warning(text::productWarning(code, kPendingTransfer))};
        return {Verdict::Refuse, Notice::warning(notInOutWarehouse(code))};
    }
    return {};
}

// WarehouseOutId becomes the warehouse read under the header lock and the one used to explain a
// refused submit.
TransferVoucher::TransferVoucher(vdb::Connection &connection)
    : StockMoveVoucher(connection, transferKind(), QStringLiteral("WarehouseOutId"), kPendingTransfer)
{
}

// The same warehouse in both fields passes; submitEffects handles that case.
std::optional<Notice> TransferVoucher::validateHeader(const BillHeader &header) const
{
    if (header.intValue(QStringLiteral("WarehouseOutId")) == 0)
        return Notice::stop(text::noWarehouseOut()).on(QStringLiteral("WarehouseOutId"));
    if (header.intValue(QStringLiteral("WarehouseInId")) == 0)
        return Notice::stop(text::noWarehouseIn()).on(QStringLiteral("WarehouseInId"));
    return std::nullopt;
}

// `confirmed` is unused because judgeTransfer only accepts or refuses and never asks.
Judgement TransferVoucher::judge(const LockedProduct &p, const LockedHeader &h, const std::function<bool()> &pending,
                                 bool confirmed) const
{
    return judgeTransfer(p.code, p.status, p.warehouseId == h.warehouseId, pending);
}

// When both warehouses are the same, the product update writes the value already there but still
// counts the rows it matched, so the check against rowCount works for that case too.
void TransferVoucher::submitEffects(qint64 billId, int rowCount, const QVariantMap &header)
{
    const int out = header.value(QStringLiteral("WarehouseOutId")).toInt();
    const int in = header.value(QStringLiteral("WarehouseInId")).toInt();
    if (out == 0 || in == 0)
        throw SubmitRefused{};
    prepare();
    // Every product must still be in stock in the out warehouse; one delivered or moved meanwhile fails the whole
    // transfer.
    if (m_connection.execAffected(m_sql.products, {in, billId, out}) != rowCount)
        throw SubmitRefused{};
    step(QStringLiteral("products"));
    // A transfer within one warehouse moves nothing in the counts.
    if (out != in) {
        // The lower warehouse first, so two transfers in opposite directions take the stock rows in one order.
        m_connection.exec(out < in ? m_sql.stockOut : m_sql.stockIn, {qMin(out, in), billId});
        // From warehouse 7 to 3, the first statement raises 3 and this one lowers 7; from 3 to 7,
        // the first lowers 3 and this one raises 7. Both directions touch 3 before 7.
        m_connection.exec(out < in ? m_sql.stockIn : m_sql.stockOut, {qMax(out, in), billId});
    }
    step(QStringLiteral("stock"));
}

} // namespace vwh
