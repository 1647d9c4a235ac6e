/*
 * Carries out stock-in vouchers: scanned products become detail rows of an open voucher, and its
 * submit turns those rows into product states, stock quantities and order progress. judgeStockIn
 * decides from plain values alone; appendProduct feeds it with what was read in the transaction
 * and then inserts the row. submitEffects refuses without saying why, and explainRefusedSubmit
 * finds the fitting message. The settings are read once, in the constructor, so a later change in
 * SysParam does not reach an existing voucher object.
 */
#include "stockin.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace vwh {

namespace {

const QString kNotChecked = QStringLiteral(" 未经质量检查，禁止入库！");
const QString kBadRefused = QStringLiteral(" 是不良品，禁止入库！");
const QString kInStock = QStringLiteral(" 已入库！");
const QString kPending = QStringLiteral(" 重复入库！");
const QString kBadAsk = QStringLiteral(" 是不良品，是否允许入库？");

} // namespace

// Only the first row counts, and without one the struct's own defaults stand. The quality check is
// required only for the exact value 1; a null reads as 0.
StockInSettings readStockInSettings(vdb::Connection &connection)
{
    StockInSettings s;
    QSqlQuery q = connection.exec(QStringLiteral("SELECT * FROM SysParam"));
    if (q.next()) {
        const QSqlRecord r = q.record();
        s.intoWarehouseAfterQC = r.value(QStringLiteral("IntoWarehouseAfterQC")).toInt() == 1;
        s.ngIn = r.value(QStringLiteral("NG_In")).toInt();
    }
    return s;
}

// The order of the tests decides which message wins: a missing quality check comes before the
// state of the product, and a product already in stock is refused before any question is put. For
// a bad product with ngIn set to Ask, the first call returns Ask; the repeated call with confirmed
// true reaches the end and is accepted.
Judgement judgeStockIn(const QString &code, int qcStatus, int status, const std::function<bool()> &pending,
                       const StockInSettings &settings, bool confirmed)
{
    const bool bad = codes::countsAsBad(qcStatus);
    if (qcStatus == 0 && settings.intoWarehouseAfterQC)
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kNotChecked))};
    if (bad && settings.ngIn == int(codes::NgMode::Refuse))
        return {Verdict::Refuse, Notice::stop(text::productWarning(code, kBadRefused))};
    if (status == int(codes::ProductStatus::InStock))
        return {Verdict::Refuse, Notice::warning(text::productWarning(code, kInStock))};
    // The confirmation answers this one question only; it does not lift the refusals above.
    const bool ask = bad && settings.ngIn == int(codes::NgMode::Ask) && !confirmed;
    // Without a question ahead the caller's insert makes the pending test itself, atomically.
    if (ask && pending && pending())
        return {Verdict::Refuse, Notice::stop(text::productWarning(code, kPending))};
    if (ask)
        return {Verdict::Ask, Notice::question(text::productWarning(code, kBadAsk))};
    return {};
}

StockInVoucher::StockInVoucher(vdb::Connection &connection)
    : BillFrame(connection, stockInKind())
    , m_settings(readStockInSettings(connection))
    , m_sql(statements(connection))
{
}

StockInVoucher::~StockInVoucher() = default;

// Table names are filled in here, while values stay placeholders. The number and order of the
// question marks must match the bind lists in appendOnce, isPending and submitEffects.
StockInVoucher::Statements StockInVoucher::statements(const vdb::Connection &connection)
{
    const BillKind &k = stockInKind();
    // A barcode is pending while any voucher with Resumited 0 holds it, compared without regard to
    // case. The pending query and the insert share this text, so both apply the same rule.
    const QString pendingWhere =
        QStringLiteral(
            "SELECT 1 FROM %1 d JOIN %2 m ON m.Autoid = d.BillId WHERE upper(d.Barcode) = upper(?) AND m.Resumited = 0")
            .arg(k.detailTable, k.mainTable);
    Statements s;
    // The product's row lock makes two clients take turns on one product; the header's keeps a submit or delete of
    // the voucher from passing this append. The header is locked first, as the submit and the row delete lock it
    // before any product: the other order deadlocks against a submit of the same voucher. The lateral join makes
    // the server lock the header's row before it reads the product's.
    if (connection.isPostgres())
        s.lockProduct =
            QStringLiteral("SELECT p.Autoid, p.ProductCode, p.ProductTypeId, p.QCStatus, p.Status, m.Resumited "
                           "FROM (SELECT CAST(? AS INTEGER) AS ProductId, Resumited FROM %1 WHERE Autoid = ? "
                           "FOR SHARE) m, LATERAL (SELECT Autoid, ProductCode, ProductTypeId, QCStatus, Status "
                           "FROM Product WHERE Autoid = m.ProductId FOR NO KEY UPDATE) p")
                .arg(k.mainTable);
    else
        s.lockProduct =
            QStringLiteral("SELECT p.Autoid, p.ProductCode, p.ProductTypeId, p.QCStatus, p.Status, m.Resumited "
                           "FROM Product p, %1 m WHERE p.Autoid = ? AND m.Autoid = ?")
                .arg(k.mainTable);
    s.pending = pendingWhere + QStringLiteral(" LIMIT 1");
    // Test and insert are one statement: a pending barcode gives no returned row instead of an
    // error. RETURNING must stay at the end, because prepare appends the user columns to it.
    s.insertRow =
        QStringLiteral("INSERT INTO %1 (BillId, CheckMode, Barcode, ProductId, ProductTypeId) "
                       "SELECT CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS VARCHAR(50)), CAST(? AS INTEGER), "
                       "CAST(? AS INTEGER) WHERE NOT EXISTS (%2) RETURNING Autoid")
            .arg(k.detailTable, pendingWhere);
    // The condition on Resumited lets a voucher be submitted once; a second attempt changes
    // nothing and returns no row.
    s.markSubmitted =
        QStringLiteral("UPDATE %1 SET Resumited = 1 WHERE Autoid = ? AND Resumited = 0 RETURNING Warehouseid")
            .arg(k.mainTable);
    s.countRows = QStringLiteral("SELECT count(*) FROM %1 WHERE BillId = ?").arg(k.detailTable);
    const QString billProducts = QStringLiteral("SELECT ProductId FROM %1 WHERE BillId = ?").arg(k.detailTable);
    // Only products with Status 0, 2 or null are changed. One that is already in stock is passed
    // over, which lowers the affected count that submitEffects compares.
    s.products = QStringLiteral("UPDATE Product SET WarehouseId = ?, Status = 1 WHERE ") +
                 inIds(connection, QStringLiteral("Autoid"), billProducts) +
                 QStringLiteral(" AND COALESCE(Status, 0) IN (0, 2)");
    // Adds one quantity for each product type: three rows of type 5 and two of type 8 add 3 and 2.
    // An existing stock row is increased, with null taken as 0. The sorting makes concurrent
    // submits reach the stock rows in the same order, which lowers the risk of a deadlock.
    s.stock =
        QStringLiteral("INSERT INTO CurrentStock (WarehouseId, ProductTypeId, Quantity) SELECT CAST(? AS INTEGER), "
                       "ProductTypeId, count(*) FROM %1 WHERE BillId = ? GROUP BY ProductTypeId ORDER BY ProductTypeId "
                       "ON CONFLICT (WarehouseId, ProductTypeId) DO UPDATE SET "
                       "Quantity = COALESCE(CurrentStock.Quantity, 0) + excluded.Quantity")
            .arg(k.detailTable);
    // Counted by product: the product step has made sure that each row holds another product.
    s.orderLines =
        QStringLiteral("UPDATE OrderDetail SET StockInQuantity = COALESCE(OrderDetail.StockInQuantity, 0) + x.n "
                       "FROM (SELECT p.OrderId AS LineId, count(*) AS n FROM Product p WHERE ") +
        inIds(connection, QStringLiteral("p.Autoid"), billProducts) +
        QStringLiteral(" GROUP BY p.OrderId) x WHERE OrderDetail.Autoid = x.LineId");
    return s;
}

// Keeps the prepared statements from scan to scan and rebuilds them when the connection has a new
// generation, since a query prepared on an earlier link is of no use on the next, or when the user
// columns to return have changed.
void StockInVoucher::prepare()
{
    if (m_lock && m_generation == m_connection.generation() && m_insertReturns == userColumnsReturned())
        return;
    m_lock = std::make_unique<Statement>(m_connection, m_sql.lockProduct);
    m_pending = std::make_unique<Statement>(m_connection, m_sql.pending);
    m_insertReturns = userColumnsReturned();
    m_insert = std::make_unique<Statement>(m_connection, m_sql.insertRow + m_insertReturns);
    m_generation = m_connection.generation();
}

bool StockInVoucher::isPending(const QString &code)
{
    prepare();
    // The answer is taken before finish, which gives up the result and leaves the statement ready
    // for the next run.
    const bool found = m_pending->run({code}).next();
    m_pending->finish();
    return found;
}

// Being in stock outranks being pending, so the pending query runs only for a known product that
// is not in stock. The replaced status exists in the returned value only; nothing is written to
// the product.
ProductState StockInVoucher::productState(const QString &code)
{
    ProductState s = readProductState(m_connection, code);
    if (s.id > 0 && s.status != int(codes::ProductStatus::InStock) && isPending(code))
        s.status = int(codes::JudgedStock::PendingStockIn);
    return s;
}

std::optional<Notice> StockInVoucher::validateHeader(const BillHeader &header) const
{
    if (warehouseOf(header) == 0)
        return Notice::stop(text::noWarehouse()).on(QStringLiteral("Warehouseid"));
    return std::nullopt;
}

// Attempts count from 1, so appendOnce runs at most kConflictAttempts times, and a conflict on the
// last one is returned as an ordinary failure. Each attempt reads the product and the voucher
// afresh.
AppendAttempt StockInVoucher::appendProduct(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                            bool confirmed)
{
    // A deadlock or serialisation conflict has undone the product's whole transaction: it is tried again.
    for (int attempt = 1;; ++attempt) {
        AppendAttempt a = appendOnce(billId, product, mode, confirmed);
        if (!a.conflict || attempt == kConflictAttempts)
            return a;
    }
}

// Works in a fixed order: lock and read, refuse a submitted voucher, judge, insert, commit. The
// early returns leave before the commit, so a refusal or an open question stores nothing. Database
// errors do not escape; they become a Failed result.
AppendAttempt StockInVoucher::appendOnce(qint64 billId, const ScannedProduct &product, codes::ScanMode mode,
                                         bool confirmed)
{
    AppendAttempt a;
    try {
        prepare();
        // Set when the join yields no row, whichever side is missing. It carries that outcome out
        // of the block, so the search for the cause runs after the transaction has ended.
        bool headerMissing = false;
        {
            vdb::Transaction t(m_connection);
            QSqlQuery &q = m_lock->run({product.id, billId});
            if (!q.next()) {
                m_lock->finish();
                headerMissing = true;
            } else {
                // The values are copied before finish gives up the result. The barcode stored
                // later is this ProductCode from the database, not the text that was scanned.
                const QString code = q.value(1).toString();
                const int typeId = q.value(2).toInt();
                const int qc = q.value(3).toInt();
                const int status = q.value(4).toInt();
                const bool submitted = q.value(5).toInt() == 1;
                m_lock->finish();
                if (submitted) {
                    a.kind = AppendAttempt::Failed;
                    a.notice = Notice::stop(text::submitted());
                    return a;
                }
                const Judgement j = judgeStockIn(
                    code, qc, status, [&] { return isPending(code); }, m_settings, confirmed);
                if (j.verdict != Verdict::Accept) {
                    a.kind = j.verdict == Verdict::Ask ? AppendAttempt::Ask : AppendAttempt::Refused;
                    a.notice = j.notice;
                    return a;
                }
                const int checkMode = codes::checkModeOf(mode);
                // The code is bound twice: the third placeholder stores it, the sixth serves the
                // NOT EXISTS test.
                QSqlQuery &ins = m_insert->run({billId, checkMode, code, product.id, typeId, code});
                // No returned row means that an open voucher already holds this barcode.
                if (!ins.next()) {
                    m_insert->finish();
                    a.kind = AppendAttempt::Refused;
                    a.notice = Notice::stop(text::productWarning(code, kPending));
                    return a;
                }
                a.row.id = ins.value(0).toLongLong();
                takeUserColumns(ins, 1, a.row.values);
                m_insert->finish();
                t.commit();
                // Set after the commit, so a commit that throws is reported as Failed and not as
                // an appended row.
                a.kind = AppendAttempt::Appended;
                a.row.billId = billId;
                a.row.checkMode = checkMode;
                a.row.barcode = code;
                a.row.productId = product.id;
                a.row.productTypeId = typeId;
                return a;
            }
        }
        if (headerMissing) {
            // Either the header or the product is gone; tell which, now that the transaction is over.
            const QVariant exists = m_connection.scalar(
                QStringLiteral("SELECT Autoid FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable), {billId});
            if (!exists.isValid()) {
                a.kind = AppendAttempt::Failed;
                a.notice = headerRefusal(billId, false);
            } else {
                a.kind = AppendAttempt::Refused;
                a.notice = Notice::stop(scanCodeCaption(codes::ScanMode::Product) + QStringLiteral("不存在！"));
            }
        }
        return a;
    } catch (const vdb::DbError &e) {
        a.kind = AppendAttempt::Failed;
        a.notice = Notice::except(e.text());
        // Lets appendProduct try again; other errors go straight back to the caller.
        a.conflict = e.retryable();
        return a;
    }
}

// The product step must come first, because its count proves that each detail row holds a
// different product that was out of stock. Five rows with four distinct products change four,
// which is not five, so the voucher is refused. The stock and order steps count rows on the
// strength of that proof.
void StockInVoucher::submitEffects(qint64 billId, int rowCount, const QVariantMap &header)
{
    const int warehouse = header.value(QStringLiteral("Warehouseid")).toInt();
    // Also catches a header without the value, since a missing or null value converts to 0.
    if (warehouse == 0)
        throw SubmitRefused{};
    // Every product must still be out of stock; one already received elsewhere, or missing, fails the whole voucher.
    if (m_connection.execAffected(m_sql.products, {warehouse, billId}) != rowCount)
        throw SubmitRefused{};
    step(QStringLiteral("products"));
    m_connection.exec(m_sql.stock, {warehouse, billId});
    step(QStringLiteral("stock"));
    m_connection.exec(m_sql.orderLines, {billId});
    step(QStringLiteral("orders"));
}

// Looks for the cause by querying again, and the first match is reported: voucher gone, already
// submitted, no warehouse, product missing or in stock, product listed twice. The data may have
// changed since the refusal, so all tests can pass; the closing message covers that case.
Notice StockInVoucher::explainRefusedSubmit(qint64 billId)
{
    QSqlQuery h = m_connection.exec(
        QStringLiteral("SELECT Resumited, Warehouseid FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable), {billId});
    if (!h.next())
        return Notice::stop(billId > 0 ? text::billGone() : text::noHeader());
    if (h.value(0).toInt() == 1)
        return Notice::stop(text::submitted());
    if (h.value(1).toInt() == 0)
        return Notice::stop(text::noWarehouse()).on(QStringLiteral("Warehouseid"));
    // The left join keeps rows whose product no longer exists and shows them by a null Autoid. The
    // status condition is the reverse of the one in the product update, so it finds the rows that
    // update passed over; the earliest is named.
    QSqlQuery q = m_connection.exec(
        QStringLiteral("SELECT d.Barcode, p.Autoid, p.Status FROM %1 d LEFT JOIN Product p ON p.Autoid = d.ProductId "
                       "WHERE d.BillId = ? AND (p.Autoid IS NULL OR COALESCE(p.Status, 0) NOT IN (0, 2)) "
                       "ORDER BY d.Autoid LIMIT 1")
            .arg(m_kind.detailTable),
        {billId});
    if (q.next()) {
        const QString code = q.value(0).toString();
        if (q.value(1).isNull())
            return Notice::stop(text::productWarning(code, QStringLiteral(" 不存在！")));
        return Notice::warning(text::productWarning(code, kInStock));
    }
    // Two rows for one product make the update count smaller than the row count although each
    // product is acceptable by itself.
    QSqlQuery d = m_connection.exec(
        QStringLiteral("SELECT min(Barcode) FROM %1 WHERE BillId = ? GROUP BY ProductId HAVING count(*) > 1")
            .arg(m_kind.detailTable),
        {billId});
    if (d.next())
        return Notice::stop(text::productWarning(d.value(0).toString(), kPending));
    return Notice::except(text::stateChanged());
}

} // namespace vwh
