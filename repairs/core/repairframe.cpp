/*
 * Describes the tables, columns and number templates of the four repair bills and implements the
 * base class their engines build on. The base forms its SQL from the table and column names in
 * these descriptions, so one saveTypedRow serves different kinds. A kind plugs in through
 * completeRow and checkRow, which run in that order inside a transaction that holds the bill's
 * header. The settings are read at construction and shared with the derived classes until
 * reloadSettings. The product locks count on a transaction the caller has already opened.
 */
#include "repairbills.h"

#include "bills/core/statement.h"
#include "projectfun.h"

#include <QSqlQuery>

#include <cmath>

namespace vrep {

// The description is built on the first call and then lives until the program ends, so a reference
// to it can be kept. The other three kinds work the same way.
const vbill::BillKind &applicationKind()
{
    static const vbill::BillKind k = [] {
        vbill::BillKind k;
        k.mainTable = QStringLiteral("RepairMain");
        k.detailTable = QStringLiteral("RepairDetail");
        k.rightsModuleId = 600;
        k.templateColumn = QStringLiteral("RepairBillNoFormat");
        // The same default as the stock-in voucher.
        k.defaultTemplate = QStringLiteral("WI[yyyyMMddHHmmss]");
        k.headerColumns = {QStringLiteral("BillTime"),     QStringLiteral("Proposer"),
                           QStringLiteral("RepairBillNo"), QStringLiteral("Repairer"),
                           QStringLiteral("AFGroupId"),    QStringLiteral("AuditingStatus"),
                           QStringLiteral("AuditingLevel")};
        // saveTypedRow writes the columns listed here besides the memo, barcode and type; a detail
        // column missing from the list would keep its old value there.
        k.detailColumns = {QStringLiteral("CustomerId"), QStringLiteral("Overdue"), QStringLiteral("ErrMsgId")};
        k.checkModeColumn = false;
        k.productIdColumn = false;
        return k;
    }();
    return k;
}

const vbill::BillKind &resultKind()
{
    static const vbill::BillKind k = [] {
        vbill::BillKind k;
        k.mainTable = QStringLiteral("RepairResultMain");
        k.detailTable = QStringLiteral("RepairResultDetail");
        k.rightsModuleId = 601;
        k.templateColumn = QStringLiteral("RepairResultBillNoFormat");
        k.defaultTemplate = QStringLiteral("RR[yyyyMMddHHmmss]");
        k.headerColumns = {
            QStringLiteral("Barcode"),       QStringLiteral("ProductTypeId"), QStringLiteral("ErrMsgId"),
            QStringLiteral("Repairer"),      QStringLiteral("RepairResult"),  QStringLiteral("RepairDate"),
            QStringLiteral("ERReasonId"),    QStringLiteral("Charge"),        QStringLiteral("TotalAmount"),
            QStringLiteral("FreeReason"),    QStringLiteral("PaymentAmount"), QStringLiteral("RepairedBarcode"),
            QStringLiteral("ChangeParts"),   QStringLiteral("AFGroupId"),     QStringLiteral("AuditingStatus"),
            QStringLiteral("AuditingLevel"), QStringLiteral("RepairBillId"),  QStringLiteral("Paid")};
        k.detailColumns = {QStringLiteral("MaterialId"), QStringLiteral("Quantity"), QStringLiteral("Price")};
        // The barcode and product type stand in the header of this kind, so saveTypedRow must
        // leave them out of its UPDATE of a part row.
        k.productRows = false;
        k.submitWithoutRows = true;
        k.checkModeColumn = false;
        k.productIdColumn = false;
        return k;
    }();
    return k;
}

const vbill::BillKind &trackKind()
{
    static const vbill::BillKind k = [] {
        vbill::BillKind k;
        k.mainTable = QStringLiteral("RepairTrackMain");
        k.detailTable = QStringLiteral("RepairTrackDetail");
        k.rightsModuleId = 602;
        k.templateColumn = QStringLiteral("RepairTrackBillNoFormat");
        k.defaultTemplate = QStringLiteral("RT[yyyyMMddHHmmss]");
        k.headerColumns = {QStringLiteral("TrackDate"),    QStringLiteral("Tracker"),
                           QStringLiteral("CustomerId"),   QStringLiteral("Receiver"),
                           QStringLiteral("AFGroupId"),    QStringLiteral("AuditingStatus"),
                           QStringLiteral("AuditingLevel")};
        k.detailColumns = {QStringLiteral("Salesman"), QStringLiteral("Comment")};
        k.checkModeColumn = false;
        k.productIdColumn = false;
        return k;
    }();
    return k;
}

const vbill::BillKind &chargeKind()
{
    static const vbill::BillKind k = [] {
        vbill::BillKind k;
        k.mainTable = QStringLiteral("RepairChargeMain");
        k.detailTable = QStringLiteral("RepairChargeDetail");
        k.rightsModuleId = 604;
        k.templateColumn = QStringLiteral("RepairChargeBillNoFormat");
        k.defaultTemplate = QStringLiteral("RC[yyyyMMddHHmmss]");
        k.headerColumns = {QStringLiteral("BillTime"),       QStringLiteral("RepairBillNo"),
                           QStringLiteral("TotalAmount"),    QStringLiteral("PaymentAmount"),
                           QStringLiteral("RepairCharge"),   QStringLiteral("OtherCharge"),
                           QStringLiteral("Payee"),          QStringLiteral("AFGroupId"),
                           QStringLiteral("AuditingStatus"), QStringLiteral("AuditingLevel")};
        k.detailColumns = {QStringLiteral("Price")};
        k.productIdColumn = false;
        return k;
    }();
    return k;
}

// Missing, null or unreadable amounts count as 0, so a caller can't tell them from a real zero.
// The text is read with a decimal point whatever the user's locale. Rounding matters: 19.99 * 100
// gives 1998.999… as a double, which llround turns into 1999 where a plain cast would give 1998.
qint64 cents(const QVariant &amount)
{
    if (!amount.isValid() || amount.isNull())
        return 0;
    // Columns hold two decimals; rounding to the nearest cent takes away the binary fraction of a double.
    const QString text = amount.toString().trimmed();
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok)
        return 0;
    return qint64(std::llround(d * 100.0));
}

// The sign is taken off first because integer division drops it for amounts under one unit: -5 /
// 100 is 0. With a = 5 the parts are "-", "0", "." and "05", giving "-0.05", which cents() reads
// back as -5.
QString amountText(qint64 c)
{
    const QString sign = c < 0 ? QStringLiteral("-") : QString();
    const qint64 a = c < 0 ? -c : c;
    return sign + QString::number(a / 100) + QLatin1Char('.') +
           QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

RepairSettings readRepairSettings(vdb::Connection &connection)
{
    RepairSettings s;
    // The order of the columns must match the indexes passed to on() below.
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT RepairBillNeedErrMsgId, DisableRepairBeforeStorage, DisableRepairIfInWarehouse, "
                       "RepairChargeNeedRepairBillNo, AllowSaveChargeInRepairResultBill, "
                       "RepairResultNeedChangeBarcode, FreeWhenScrap, "
                       "FreeWhenStopRepair FROM SysParam"));
    if (q.next()) {
        // A switch is on when its column holds exactly 1; NULL reads as 0 and so means off.
        const auto on = [&q](int i) { return q.value(i).toInt() == 1; };
        s.needErrMsg = on(0);
        s.disableBeforeStorage = on(1);
        s.disableInWarehouse = on(2);
        s.chargeNeedsRepairBillNo = on(3);
        s.allowChargeInResult = on(4);
        s.resultNeedsNewBarcode = on(5);
        s.freeWhenScrap = on(6);
        s.freeWhenStopRepair = on(7);
    }
    return s;
}

// Scrap (2) and stopped (3) drop out of the list when their switch makes them free; with
// freeWhenScrap alone the result is "IN (1, 3, 4)". The fallback "1 = 1" keeps the text usable
// after an AND. The column is pasted in as given, so it can carry a table alias.
QString chargeableResults(const RepairSettings &s, const QString &column)
{
    if (s.freeWhenScrap && s.freeWhenStopRepair)
        return column + QStringLiteral(" IN (1, 4)");
    if (s.freeWhenScrap)
        return column + QStringLiteral(" IN (1, 3, 4)");
    if (s.freeWhenStopRepair)
        return column + QStringLiteral(" IN (1, 2, 4)");
    return QStringLiteral("1 = 1");
}

RepairFrame::RepairFrame(vdb::Connection &connection, const vbill::BillKind &kind, int auditBillKind,
                         QString groupDateColumn)
    : BillFrame(connection, kind)
    , m_settings(readRepairSettings(connection))
    , m_auditBillKind(auditBillKind)
    , m_groupDateColumn(std::move(groupDateColumn))
{
}

vbill::AppendAttempt RepairFrame::appendProduct(qint64, const vbill::ScannedProduct &, codes::ScanMode, bool)
{
    vbill::AppendAttempt a;
    a.kind = vbill::AppendAttempt::Failed;
    a.notice = Notice::except(QStringLiteral("该单据不能扫描录入"));
    return a;
}

// Overwrites whatever the caller put into the three approval columns. The group depends on the
// bill's own date, or on the server's time when that date is missing or invalid, so the client's
// clock plays no part.
void RepairFrame::insertingHeader(BillHeader &header)
{
    QDateTime day = vdb::Connection::toDateTime(header.values.value(m_groupDateColumn));
    if (!day.isValid())
        day = m_connection.serverTime();
    const int group = m_findGroup ? m_findGroup(m_auditBillKind, day) : FindAFGroup(m_auditBillKind, day);
    header.values.insert(QStringLiteral("AFGroupId"), group);
    // 254 makes a bill without a flow effective as soon as it is submitted: the search for open
    // requests accepts 254 and 255. With a group it starts at 0.
    header.values.insert(QStringLiteral("AuditingStatus"), group != 0 ? 0 : 254);
    header.values.insert(QStringLiteral("AuditingLevel"), 0);
}

// 0 stands for a row not saved yet, so no saved row is left out of the duplicate and pending
// tests.
std::optional<Notice> RepairFrame::checkTypedRow(const DetailRow &row)
{
    return checkRow(row, 0);
}

// The row is completed in place, so the caller's copy ends up with the values that were checked
// and bound. Database errors come back as a refusal and not as an exception.
Outcome RepairFrame::saveTypedRow(DetailRow &row)
{
    try {
        std::optional<Notice> refusal;
        {
            // Commit is reached after an UPDATE that touched exactly one row; each other way out
            // leaves this block without it. The block also ends the transaction before a refusal
            // from checkRow is returned.
            vdb::Transaction t(m_connection);
            // The header first, as every change of a bill takes its locks: a submit or delete waits for this row.
            QSqlQuery h =
                m_connection.exec(QStringLiteral("SELECT Resumited FROM %1 WHERE Autoid = ?").arg(m_kind.mainTable) +
                                      vbill::lockClause(m_connection, QStringLiteral("FOR SHARE")),
                                  {row.billId});
            // A header that no longer exists counts as closed, like a submitted one. A NULL in
            // Resumited reads as 0 and leaves the bill open.
            const bool open = h.next() && h.value(0).toInt() != 1;
            h.finish();
            if (!open)
                return Outcome::refused(headerRefusal(row.billId, false));
            // Must come before checkRow, which tests the completed values and not the ones as
            // typed.
            completeRow(row);
            refusal = checkRow(row, row.id);
            if (!refusal) {
                QString set = QStringLiteral("Memo = ?");
                QVariantList binds{row.memo};
                if (m_kind.productRows) {
                    set += QStringLiteral(", Barcode = ?, ProductTypeId = ?");
                    binds << row.barcode << row.productTypeId;
                }
                // The placeholders and the bound values have to grow in step. For a part row the
                // text becomes "Memo = ?, MaterialId = ?, Quantity = ?, Price = ?", followed by
                // the row and bill ids for the WHERE clause.
                for (const QString &c : m_kind.detailColumns) {
                    set += QStringLiteral(", ") + c + QStringLiteral(" = ?");
                    binds << bindable(row.values.value(c));
                }
                binds << row.id << row.billId;
                // A count other than 1 means the row was deleted meanwhile or belongs to another
                // bill.
                if (m_connection.execAffected(
                        QStringLiteral("UPDATE %1 SET %2 WHERE Autoid = ? AND BillId = ?").arg(m_kind.detailTable, set),
                        binds) != 1)
                    return Outcome::refused(Notice::stop(vbill::text::billGone()));
                t.commit();
            }
        }
        if (refusal)
            return Outcome::refused(*refusal);
        return Outcome::done();
    } catch (const vdb::DbError &e) {
        return Outcome::refused(Notice::except(e.text()));
    }
}

// An unknown code locks nothing and isn't reported; callers find that out from their own queries.
// Finishing the statement frees the cursor, while the row lock stays until the transaction ends.
void RepairFrame::lockProduct(const QString &code)
{
    if (!m_connection.isPostgres())
        return;
    m_connection
        .execCached(QStringLiteral("SELECT AutoId FROM Product WHERE upper(ProductCode) = upper(?) FOR UPDATE"),
                    {code.trimmed()})
        .finish();
}

// The fixed order prevents a deadlock: two bills that both name products 3 and 7 each lock 3
// first, so one waits for the other instead of each holding what the other needs. The query needs
// a Barcode column in the detail table; the result bill, whose barcode is in the header, uses
// lockProduct.
void RepairFrame::lockProductsOfRows(qint64 billId)
{
    if (!m_connection.isPostgres())
        return;
    m_connection
        .execCached(QStringLiteral("SELECT AutoId FROM Product WHERE upper(ProductCode) IN (SELECT upper(Barcode) "
                                   "FROM %1 WHERE BillId = ?) ORDER BY AutoId FOR UPDATE")
                        .arg(m_kind.detailTable),
                    {billId})
        .finish();
}

// headerRefusal is virtual, so a kind that refines it, as the result bill does for paid bills,
// also explains its refused submits.
Notice RepairFrame::explainRefusedSubmit(qint64 billId)
{
    return headerRefusal(billId, false);
}

} // namespace vrep
