/*
 * Decides which products may be put on a repair application and marks them when the bill is
 * submitted. judgeProduct is the common gate: lookup asks it for a typed code, and checkRow asks
 * it again under the product lock before a row is stored. Until the submit, a stored row blocks a
 * second application by being pending. submitEffects then sets RepairStatus 1, which judgeProduct
 * refuses until the status changes, for example to the 3 that repairProduct writes.
 */
#include "repairbills.h"

#include "bills/core/statement.h"

#include <QSqlQuery>

namespace vrep {

namespace {

// An id of 0 means no product was found. The other zeros are also real states (qcStatus 0 reads as
// not inspected), so test id before trusting them.
struct ProductRow
{
    qint64 id = 0;
    QString code;
    int typeId = 0;
    int warehouseId = 0;
    int qcStatus = 0;
    int status = 0;
    int repairStatus = 0;
};

// Matches in any letter case but returns the code as the product stores it; callers pass that
// spelling on.
ProductRow findProduct(vdb::Connection &c, const QString &code)
{
    ProductRow p;
    QSqlQuery &q =
        c.execCached(QStringLiteral("SELECT AutoId, ProductCode, ProductTypeId, WarehouseId, QCStatus, Status, "
                                    "RepairStatus FROM Product WHERE upper(ProductCode) = upper(?)"),
                     {code});
    if (q.next()) {
        p.id = q.value(0).toLongLong();
        p.code = q.value(1).toString();
        p.typeId = q.value(2).toInt();
        p.warehouseId = q.value(3).toInt();
        p.qcStatus = q.value(4).toInt();
        p.status = q.value(5).toInt();
        p.repairStatus = q.value(6).toInt();
    }
    // The values are already copied into p, so the shared cached statement can be reset before
    // another lookup reuses it.
    q.finish();
    return p;
}

} // namespace

RepairApplication::RepairApplication(vdb::Connection &connection)
    : RepairFrame(connection, applicationKind(), 100, QStringLiteral("BillTime"))
{
}

std::optional<Notice> RepairApplication::validateHeader(const BillHeader &header) const
{
    if (header.values.value(QStringLiteral("Proposer")).toString().trimmed().isEmpty())
        return Notice::stop(text::noProposer()).on(QStringLiteral("Proposer"));
    return std::nullopt;
}

void RepairApplication::insertingHeader(BillHeader &header)
{
    // The base goes first so that the values set below replace whatever it put under the same
    // keys.
    RepairFrame::insertingHeader(header);
    // Applications are never approved: one waiting for its group would keep its products from every result bill, so
    // it is effective at once whatever group applies.
    header.values.insert(QStringLiteral("AuditingStatus"), 254);
    // Keeps the first 10 characters at most: a 12-character entry loses its last two.
    header.values.insert(QStringLiteral("Repairer"),
                         header.values.value(QStringLiteral("Repairer")).toString().left(10));
}

// Returns the first reason that applies, or nullopt when the product may be applied for. The two
// storage checks depend on settings, while the quality and repair checks always hold. ownRowId
// keeps a row being edited from counting as its own duplicate.
std::optional<Notice> RepairApplication::judgeProduct(const QString &code, qint64 ownRowId)
{
    const ProductRow p = findProduct(m_connection, code);
    if (p.id <= 0)
        return Notice::stop(text::productMissing());
    // Looked up early but reported last, so a product that is also scrapped is refused as scrap. A
    // null Resumited counts as 0, so such a bill's rows are pending too.
    bool pending = false;
    if (p.repairStatus == 0) {
        pending =
            m_connection
                .scalar(
                    QStringLiteral(
                        "SELECT 1 FROM RepairDetail d JOIN RepairMain m ON m.Autoid = d.BillId "
                        "WHERE upper(d.Barcode) = upper(?) AND COALESCE(m.Resumited, 0) = 0 AND d.Autoid <> ? LIMIT 1"),
                    {code, ownRowId})
                .isValid();
    }
    if (p.status == 0 && m_settings.disableBeforeStorage)
        return Notice::stop(QStringLiteral("禁止对未入库产品进行维修申请！"));
    if (p.status == 1 && m_settings.disableInWarehouse)
        return Notice::stop(QStringLiteral("禁止对在库产品进行维修申请！"));
    if (p.qcStatus == 0)
        return Notice::stop(QStringLiteral("禁止对未经质量检查的产品进行维修申请！"));
    if (p.qcStatus == 3)
        return Notice::stop(QStringLiteral("禁止对报废品进行维修申请！"));
    if (p.repairStatus == 1 || p.repairStatus == 2)
        return Notice::stop(QStringLiteral("禁止对维修未结案的产品进行维修申请！"));
    if (pending)
        return Notice::stop(vbill::text::productWarning(code, QStringLiteral(" 重复申请维修！")));
    return std::nullopt;
}

// Fills the result only for an acceptable product; after a refusal, the code, type and customer
// keep their defaults.
ApplicationLookup RepairApplication::lookup(const QString &typed, const QDate &today)
{
    ApplicationLookup r;
    const QString code = typed.trimmed();
    const ProductRow p = findProduct(m_connection, code);
    if (p.id <= 0) {
        r.refusal = Notice::stop(text::noSuchCode(code));
        return r;
    }
    if (const std::optional<Notice> refused = judgeProduct(p.code)) {
        r.refusal = refused;
        return r;
    }
    r.code = p.code;
    r.productTypeId = p.typeId;
    // Takes the newest delivery, the higher Autoid deciding between equal dates. Without any
    // delivery, customerId and overdue stay at their defaults.
    QSqlQuery q =
        m_connection.exec(QStringLiteral("SELECT m.CustomerId, d.WarrantyPeriod FROM DeliveryVoucherDetail d "
                                         "JOIN DeliveryVoucherMain m ON m.Autoid = d.BillId WHERE d.ProductId = ? "
                                         "ORDER BY m.OperateDate DESC, m.Autoid DESC LIMIT 1"),
                          {p.id});
    if (q.next()) {
        r.customerId = q.value(0).toInt();
        // The end day itself is still covered: with an end on the 10th, the 10th is not overdue
        // and the 11th is.
        const QDateTime end = vdb::Connection::toDateTime(q.value(1));
        // A delivery without a warranty end has long run out.
        r.overdue = !end.isValid() || today > end.date();
    }
    return r;
}

// An unknown barcode leaves the row untouched; refusing it is checkRow's task.
void RepairApplication::completeRow(DetailRow &row)
{
    const ProductRow p = findProduct(m_connection, row.barcode.trimmed());
    if (p.id > 0) {
        // Stored as the product's own code, so later bills meet it whatever case it was typed in.
        row.barcode = p.code;
        row.productTypeId = p.typeId;
    }
}

// The cheap tests on the row itself come first, so an incomplete row is refused without reading or
// locking a product.
std::optional<Notice> RepairApplication::checkRow(const DetailRow &row, qint64 ownRowId)
{
    if (row.billId == 0)
        return Notice::stop(QStringLiteral("无法绑定主表记录！"));
    if (row.productTypeId == 0)
        return Notice::stop(text::badProductType()).on(QStringLiteral("Barcode"));
    if (m_settings.needErrMsg && row.values.value(QStringLiteral("ErrMsgId")).toInt() == 0)
        return Notice::stop(text::noErrMsg()).on(QStringLiteral("ErrMsgId"));
    const ProductRow p = findProduct(m_connection, row.barcode.trimmed());
    if (p.id <= 0)
        return Notice::stop(text::productMissing()).on(QStringLiteral("Barcode"));
    // The row's insert follows in the same transaction: a second application of the product waits here and then
    // meets this row as pending.
    lockProduct(p.code);
    // Judged only after the lock, with the product read afresh: p was read before any wait and may
    // be out of date by now.
    return judgeProduct(p.code, ownRowId);
}

// Reads the bill's products in AutoId order, so that two submits sharing products lock them in the
// same sequence and do not deadlock.
void RepairApplication::submitEffects(qint64 billId, int, const QVariantMap &)
{
    // A product another application was submitted for since its row was entered waits for that repair: this bill
    // would open a second request for it.
    QSqlQuery q =
        m_connection.exec(QStringLiteral("SELECT ProductCode, RepairStatus FROM Product WHERE upper(ProductCode) IN "
                                         "(SELECT upper(Barcode) FROM RepairDetail WHERE BillId = ?) ORDER BY AutoId") +
                              vbill::lockClause(m_connection, QStringLiteral("FOR UPDATE")),
                          {billId});
    // Every product is checked before any is changed. If the second of three is at state 1, the
    // throw comes before the UPDATE and none is marked. Checking after the UPDATE would find the
    // bill's own 1s and refuse every submit.
    while (q.next()) {
        const int state = q.value(1).toInt();
        if (state == 1 || state == 2)
            throw vbill::SubmitRefused{
                Notice::stop(vbill::text::productWarning(q.value(0).toString(), QStringLiteral(" 重复申请维修！")))};
    }
    // Closes the read before the same rows are updated on this connection.
    q.finish();
    m_connection.exec(QStringLiteral("UPDATE Product SET RepairStatus = 1 WHERE upper(ProductCode) IN "
                                     "(SELECT upper(Barcode) FROM RepairDetail WHERE BillId = ?)"),
                      {billId});
    step(QStringLiteral("products"));
}

} // namespace vrep
