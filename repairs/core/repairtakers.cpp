// The follow-up and charge bills: both take submitted, effective, unpaid and chargeable results, each only once.

#include "repairbills.h"

#include "bills/core/statement.h"

#include <QSqlQuery>

namespace vrep {

namespace {

// Upper limit on search-and-update rounds for one row of a submit. A round fails when the result
// it found was taken before its update ran; the next round then searches again.
constexpr int kLinkAttempts = 8;

// A result as it is now known: by its new barcode when the repair gave it one, else by the one it was made for.
const char *const kCurrentCode =
    "(upper(r.RepairedBarcode) = upper(?) OR (COALESCE(r.RepairedBarcode, '') = '' AND upper(r.Barcode) = upper(?)))";

// Builds the search both bills share. A NULL or 0 in `linkColumn` means that no row of that bill
// kind has taken the result yet. The kinds use different columns, so a follow-up leaves a result
// open for a charge. A charge also sets Paid, which closes the result to a later follow-up. The
// text holds two placeholders, both for the barcode, so callers bind the code twice and put
// further values after it.
QString takeableResult(const RepairSettings &s, const QString &linkColumn)
{
    // The column name goes into the SQL as text and must come from a literal in the code, not from
    // input. The three-argument arg() replaces all markers in one pass, so a percent sign inside
    // an inserted condition is left alone.
    return QStringLiteral("SELECT r.Autoid FROM RepairResultMain r WHERE COALESCE(r.%1, 0) = 0 AND r.Resumited = 1 AND "
                          "r.AuditingStatus IN (254, 255) AND COALESCE(r.Paid, 0) = 0 AND %2 AND %3")
        .arg(linkColumn, QString::fromLatin1(kCurrentCode), chargeableResults(s, QStringLiteral("r.RepairResult")));
}

// Letter case is ignored, but blanks around the code are not, so typed text has to be trimmed
// before it gets here.
bool productExists(vdb::Connection &c, const QString &code)
{
    return c.scalar(QStringLiteral("SELECT AutoId FROM Product WHERE upper(ProductCode) = upper(?)"), {code}).isValid();
}

// One bill row as a submit needs it: the id is what gets written into the result's link column,
// the code finds that result.
struct Row
{
    qint64 id;
    QString code;
};

// Reads the whole bill into memory before the caller starts updating. The order by Autoid decides
// who gets what when a barcode repeats: with results 5 and 7 open, row 11 takes 5 and row 12 takes
// 7.
QList<Row> rowsOf(vdb::Connection &c, const QString &table, qint64 billId)
{
    QList<Row> rows;
    QSqlQuery q =
        c.exec(QStringLiteral("SELECT Autoid, Barcode FROM %1 WHERE BillId = ? ORDER BY Autoid").arg(table), {billId});
    while (q.next())
        rows.append({q.value(0).toLongLong(), q.value(1).toString().trimmed()});
    return rows;
}

} // namespace

// ---- Follow-up -----------------------------------------------------------------------------------------------------

RepairTrack::RepairTrack(vdb::Connection &connection)
    : RepairFrame(connection, trackKind(), 100, QStringLiteral("TrackDate"))
{
}

// Reports the first failing field only, with the field name attached; an empty return means the
// header passes. Text made of blanks counts as missing, and so does a customer that is absent or
// not a number, since both convert to 0.
std::optional<Notice> RepairTrack::validateHeader(const BillHeader &header) const
{
    const auto value = [&header](const char *c) { return header.values.value(QLatin1String(c)); };
    if (value("Tracker").toString().trimmed().isEmpty())
        return Notice::stop(QStringLiteral("请输入跟踪人！")).on(QStringLiteral("Tracker"));
    if (value("CustomerId").toInt() == 0)
        return Notice::stop(QStringLiteral("请输入客户名称！")).on(QStringLiteral("CustomerId"));
    if (value("Receiver").toString().trimmed().isEmpty())
        return Notice::stop(QStringLiteral("请输入对接人员！")).on(QStringLiteral("Receiver"));
    return std::nullopt;
}

// Picks the oldest result still open for a follow-up, or 0 when there is none. Nothing is reserved
// by the call: until a link is written, calling it again can return the same id.
qint64 RepairTrack::resultFor(const QString &code)
{
    QSqlQuery &q = m_connection.execCached(takeableResult(m_settings, QStringLiteral("RepairTrackDetailId")) +
                                               QStringLiteral(" ORDER BY r.Autoid LIMIT 1"),
                                           {code, code});
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    // The query object belongs to the connection's cache, so its result set is released here while
    // the statement stays ready for the next call.
    q.finish();
    return id;
}

// Tests whether a barcode may go into a follow-up row. A missing product or result is reported
// before a pending bill. Pending means that another row with this barcode sits in an unsubmitted
// follow-up whose status is not 250; a second row in the same bill counts too. `ownRowId` leaves
// out the row being saved: without it, row 40 saved again with its own barcode would find itself
// and be refused.
Take RepairTrack::followUp(const QString &code, qint64 ownRowId)
{
    if (!productExists(m_connection, code) || resultFor(code) == 0)
        return Take::None;
    const bool pending =
        m_connection
            .scalar(QStringLiteral("SELECT 1 FROM RepairTrackDetail d JOIN RepairTrackMain m ON m.Autoid = d.BillId "
                                   "WHERE upper(d.Barcode) = upper(?) AND COALESCE(m.Resumited, 0) = 0 AND "
                                   "COALESCE(m.AuditingStatus, 0) <> 250 AND d.Autoid <> ? LIMIT 1"),
                    {code, ownRowId})
            .isValid();
    return pending ? Take::Pending : Take::Accepted;
}

namespace {
// Turns the test's outcome into the user's message, so that typing a barcode and saving its row
// give the same wording. Accepted gives no notice.
std::optional<Notice> trackRefusal(Take t, const QString &code)
{
    if (t == Take::None)
        return Notice::warning(vbill::text::productWarning(code, QStringLiteral(" 未录入维修结果！")));
    if (t == Take::Pending)
        return Notice::warning(vbill::text::productWarning(code, QStringLiteral(" 的维修跟踪单未提交！")));
    return std::nullopt;
}
} // namespace

// Fills what the window needs for a typed barcode. On refusal the result may be partly filled: an
// unknown code leaves everything blank, while a failed follow-up test comes after code and product
// type are set but before the salesman is read. Callers must look at `refusal` first. No lock is
// taken, so checkRow repeats the test when the row is saved.
RepairTrack::Lookup RepairTrack::lookup(const QString &typed)
{
    Lookup r;
    const QString code = typed.trimmed();
    QSqlQuery p = m_connection.exec(
        QStringLiteral("SELECT ProductCode, ProductTypeId FROM Product WHERE upper(ProductCode) = upper(?)"), {code});
    if (!p.next()) {
        r.refusal = Notice::stop(text::noSuchCode(code)).on(QStringLiteral("Barcode"));
        return r;
    }
    r.code = p.value(0).toString();
    r.productTypeId = p.value(1).toInt();
    p.finish();
    // The assignment inside the condition is intended: it stores the notice and tests whether
    // there is one.
    if ((r.refusal = trackRefusal(followUp(code), code)))
        return r;
    // The newest submitted delivery of this barcode names the salesman; a product with no such
    // delivery gets an empty text.
    r.salesman =
        m_connection
            .scalar(QStringLiteral("SELECT m.Salesman FROM DeliveryVoucherDetail d JOIN DeliveryVoucherMain m ON "
                                   "m.Autoid = d.BillId WHERE upper(d.Barcode) = upper(?) AND m.Resumited = 1 "
                                   "ORDER BY m.Autoid DESC LIMIT 1"),
                    {code})
            .toString();
    return r;
}

// Replaces the typed barcode with the spelling in the product table and sets the type to match. An
// unknown barcode leaves the row as it was, and checkRow then stops it if its type is still 0.
void RepairTrack::completeRow(DetailRow &row)
{
    QSqlQuery p = m_connection.exec(
        QStringLiteral("SELECT ProductCode, ProductTypeId FROM Product WHERE upper(ProductCode) = upper(?)"),
        {row.barcode.trimmed()});
    if (p.next()) {
        row.barcode = p.value(0).toString();
        row.productTypeId = p.value(1).toInt();
    }
}

// The bill and type checks come before the product lock, so a row they refuse holds up nobody. The
// call belongs in the same transaction as the write of the row, because a row lock ends with its
// transaction.
std::optional<Notice> RepairTrack::checkRow(const DetailRow &row, qint64 ownRowId)
{
    if (row.billId == 0)
        return Notice::stop(QStringLiteral("无法绑定主表记录！"));
    if (row.productTypeId == 0)
        return Notice::stop(text::badProductType()).on(QStringLiteral("Barcode"));
    const QString code = row.barcode.trimmed();
    // As in the charge bill: the test and the row's insert after it are one step against a submit taking the result.
    lockProduct(code);
    return trackRefusal(followUp(code, ownRowId), code);
}

// Gives each row of the bill one result by writing the row's id into it. The search skips linked
// results, so two rows with the same barcode need two open results; with only one, the second row
// refuses the submit. The refusal is thrown after earlier rows may have been linked, so the
// caller's transaction has to be rolled back to free them.
void RepairTrack::submitEffects(qint64 billId, int, const QVariantMap &)
{
    // A row typed into another follow-up waits for these links, then finds the result taken.
    lockProductsOfRows(billId);
    for (const Row &row : rowsOf(m_connection, QStringLiteral("RepairTrackDetail"), billId)) {
        bool linked = false;
        for (int attempt = 0; attempt < kLinkAttempts && !linked; ++attempt) {
            const qint64 result = resultFor(row.code);
            // With no open result left, another round could not succeed.
            if (result == 0)
                break;
            // The update repeats the free-link condition, so it changes one row if the result is
            // still open and none if it was taken since the search. Only a count of one proves
            // that this row owns it.
            linked =
                m_connection.execAffected(QStringLiteral("UPDATE RepairResultMain SET RepairTrackDetailId = ? WHERE "
                                                         "Autoid = ? AND COALESCE(RepairTrackDetailId, 0) = 0"),
                                          {row.id, result}) == 1;
        }
        if (!linked)
            throw vbill::SubmitRefused{Notice::stop(text::resultMissing(row.code))};
    }
    step(QStringLiteral("results"));
}

// ---- Charge --------------------------------------------------------------------------------------------------------

RepairCharge::RepairCharge(vdb::Connection &connection)
    : RepairFrame(connection, chargeKind(), 100, QStringLiteral("BillTime"))
{
}

std::optional<Notice> RepairCharge::validateHeader(const BillHeader &header) const
{
    const auto value = [&header](const char *c) { return header.values.value(QLatin1String(c)); };
    const QString number = value("RepairBillNo").toString().trimmed();
    if (m_settings.chargeNeedsRepairBillNo && number.isEmpty())
        return Notice::stop(QStringLiteral("请输入维修单号！")).on(QStringLiteral("RepairBillNo"));
    // The setting decides only whether the number may be left out. A number that is entered has to
    // exist in either case.
    if (!number.isEmpty() &&
        !m_connection
             .scalar(QStringLiteral("SELECT 1 FROM RepairMain WHERE upper(RepairBillNo) = upper(?) LIMIT 1"), {number})
             .isValid())
        return Notice::stop(QStringLiteral("维修单号不存在！")).on(QStringLiteral("RepairBillNo"));
    // Amounts are compared as whole cents, which keeps the sum of the two fees exact.
    const qint64 due = cents(value("TotalAmount")), received = cents(value("PaymentAmount"));
    const qint64 repair = cents(value("RepairCharge")), other = cents(value("OtherCharge"));
    // A negative amount would pass every comparison below and credit the customer.
    if (due <= 0)
        return Notice::stop(QStringLiteral("应收金额应大于0！")).on(QStringLiteral("TotalAmount"));
    if (received <= 0)
        return Notice::stop(QStringLiteral("实收金额应大于0！")).on(QStringLiteral("PaymentAmount"));
    if (received > due)
        return Notice::stop(QStringLiteral("实收金额不能大于应收金额！")).on(QStringLiteral("PaymentAmount"));
    // Has to come before the sum test: with 100.00 due, fees of 150.00 and -60.00 add up to 90.00
    // and would pass it.
    if (repair < 0 || other < 0)
        return Notice::stop(QStringLiteral("费用不能小于0！"))
            .on(repair < 0 ? QStringLiteral("RepairCharge") : QStringLiteral("OtherCharge"));
    if (repair + other > due)
        return Notice::stop(QStringLiteral("维修费用+其它费用不能大于应收金额！")).on(QStringLiteral("RepairCharge"));
    return std::nullopt;
}

// Runs the entry rules again on the values handed over at submit, which catches a setting or a
// repair bill that changed after the header was saved.
std::optional<Notice> RepairCharge::checkHeaderAtSubmit(qint64 billId, const QVariantMap &header)
{
    BillHeader h;
    h.id = billId;
    h.values = header;
    return validateHeader(h);
}

// As in the follow-up, returns the oldest open result or 0. A bill number narrows the search to
// results that a row of that repair bill points to; a blank one accepts a result from any repair.
qint64 RepairCharge::resultFor(const QString &code, const QString &repairBillNo)
{
    QString sql = takeableResult(m_settings, QStringLiteral("RepairChargeDetailId"));
    QVariantList binds{code, code};
    if (!repairBillNo.trimmed().isEmpty()) {
        sql +=
            QStringLiteral(" AND EXISTS (SELECT 1 FROM RepairDetail d JOIN RepairMain m ON m.Autoid = d.BillId WHERE "
                           "d.RepairResultMainId = r.Autoid AND upper(m.RepairBillNo) = upper(?))");
        // The added condition stands last in the SQL, so its value must follow the two barcode
        // binds.
        binds << repairBillNo.trimmed();
    }
    QSqlQuery &q = m_connection.execCached(sql + QStringLiteral(" ORDER BY r.Autoid LIMIT 1"), binds);
    const qint64 id = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return id;
}

// The charge bill's counterpart of followUp, with the repair bill number narrowing the result
// search. The pending test ignores that number: an unsubmitted charge for the same barcode blocks
// this one even if it names another repair bill.
Take RepairCharge::chargeTest(const QString &code, const QString &repairBillNo, qint64 ownRowId)
{
    if (!productExists(m_connection, code) || resultFor(code, repairBillNo) == 0)
        return Take::None;
    QSqlQuery &q = m_connection.execCached(
        QStringLiteral("SELECT 1 FROM RepairChargeDetail d JOIN RepairChargeMain m ON m.Autoid = d.BillId "
                       "WHERE upper(d.Barcode) = upper(?) AND COALESCE(m.Resumited, 0) = 0 AND "
                       "COALESCE(m.AuditingStatus, 0) <> 250 AND d.Autoid <> ? LIMIT 1"),
        {code, ownRowId});
    const bool pending = q.next();
    q.finish();
    return pending ? Take::Pending : Take::Accepted;
}

// Adds one scanned product to an open charge bill. Header check, product lock, test and insert
// share one transaction, so the answer of the test still holds when the row is written. Refusals
// return before the commit and write nothing.
vbill::AppendAttempt RepairCharge::appendProduct(qint64 billId, const vbill::ScannedProduct &product,
                                                 codes::ScanMode mode, bool)
{
    vbill::AppendAttempt a;
    for (int attempt = 0;; ++attempt) {
        try {
            vdb::Transaction t(m_connection);
            // In PostgreSQL the share lock keeps the header from being changed, for instance to
            // submitted, until this transaction ends, while other scans into the same bill can
            // still read it.
            QSqlQuery &h = m_connection.execCached(
                QStringLiteral("SELECT Resumited, RepairBillNo, PaymentAmount FROM RepairChargeMain WHERE Autoid = ?") +
                    vbill::lockClause(m_connection, QStringLiteral("FOR SHARE")),
                {billId});
            // A bill that no longer exists is treated like a submitted one.
            const bool open = h.next() && h.value(0).toInt() != 1;
            const QString number = open ? h.value(1).toString() : QString();
            // The row shows what the bill received: each result it takes is charged the bill's amounts.
            const qint64 received = open ? cents(h.value(2)) : 0;
            h.finish();
            if (!open) {
                a.kind = vbill::AppendAttempt::Failed;
                a.notice = headerRefusal(billId, false);
                return a;
            }
            // Two clients scanning the same product into two bills queue here, so only one passes the pending test;
            // a submit taking the product's result holds the same lock.
            if (m_connection.isPostgres())
                m_connection
                    .execCached(QStringLiteral("SELECT Autoid FROM Product WHERE Autoid = ? FOR UPDATE"), {product.id})
                    .finish();
            const Take take = chargeTest(product.code, number);
            if (take != Take::Accepted) {
                a.kind = vbill::AppendAttempt::Refused;
                a.notice = take == Take::None ? Notice::warning(QStringLiteral("警告：找不到产品条码 ") + product.code +
                                                                QStringLiteral(" 需要收费的维修结果单！"))
                                              : Notice::warning(vbill::text::productWarning(
                                                    product.code, QStringLiteral(" 的维修收费单未提交！")));
                return a;
            }
            DetailRow row;
            row.billId = billId;
            row.checkMode = int(mode) + 1;
            row.barcode = product.code;
            row.productTypeId = product.productTypeId;
            // The row in memory gets the amount as a number, 12345 cents becoming 123.45, while
            // the insert gets it as text made from the same cents.
            row.values.insert(QStringLiteral("Price"), double(received) / 100.0);
            row.id = m_connection.insertReturningId(
                QStringLiteral("INSERT INTO RepairChargeDetail (BillId, CheckMode, Barcode, "
                               "ProductTypeId, Price) VALUES (?, ?, ?, ?, ?)"),
                {billId, row.checkMode, row.barcode, row.productTypeId, amountText(received)});
            t.commit();
            a.kind = vbill::AppendAttempt::Appended;
            a.row = row;
            return a;
        } catch (const vdb::DbError &e) {
            // The transaction object is already gone when this runs, so a new round starts afresh
            // and reads header and results again. Attempts count from 0: a limit of 3 would allow
            // two repeats, and the third deadlock is reported.
            if (vbill::isDeadlock(e) && attempt < vbill::kConflictAttempts - 1)
                continue;
            a.kind = vbill::AppendAttempt::Failed;
            a.notice = Notice::except(e.text());
            return a;
        }
    }
}

// Links each row to a result, as the follow-up does, and also marks that result paid. The bill's
// full amount due goes to every result and is not divided: two rows on a bill of 100.00 write
// 100.00 twice.
void RepairCharge::submitEffects(qint64 billId, int, const QVariantMap &header)
{
    const QString number = header.value(QStringLiteral("RepairBillNo")).toString().trimmed();
    const QString due = amountText(cents(header.value(QStringLiteral("TotalAmount"))));
    // A scan into another charge bill tests for a result and for a pending charge under the product's lock: it waits
    // until these links are committed and then finds the result taken, instead of taking it as this submit does.
    lockProductsOfRows(billId);
    for (const Row &row : rowsOf(m_connection, QStringLiteral("RepairChargeDetail"), billId)) {
        bool linked = false;
        for (int attempt = 0; attempt < kLinkAttempts && !linked; ++attempt) {
            const qint64 result = resultFor(row.code, number);
            if (result == 0)
                break;
            // Link and Paid are both tested again in the update, so a result taken or paid since
            // the search is left untouched and the loop looks for the next one.
            QSqlQuery &u = m_connection.execCached(
                QStringLiteral("UPDATE RepairResultMain SET RepairChargeDetailId = ?, TotalAmount = ?, "
                               "Paid = 1 WHERE Autoid = ? AND COALESCE(RepairChargeDetailId, 0) = 0 "
                               "AND COALESCE(Paid, 0) = 0"),
                {row.id, due, result});
            linked = u.numRowsAffected() == 1;
            u.finish();
        }
        if (!linked)
            throw vbill::SubmitRefused{Notice::stop(text::resultMissing(row.code))};
    }
    step(QStringLiteral("results"));
}

} // namespace vrep
