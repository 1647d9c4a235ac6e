/*
 * Implements the repair result, which closes the earliest open application row of a repaired
 * product. lookup fills the form from that request without taking a lock, checkHeaderInSave
 * repeats the test under the product's lock, and submitEffects searches once more and writes the
 * link, since the request can change between these steps. The submit then either marks the product
 * and leaves the repair to the approval flow, or repairs it at once when the bill has no flow
 * group. The Paid mark, derived from the two amounts at the first save, closes the part rows to
 * changes.
 */
#include "repairbills.h"

#include "productrepair.h"

#include "bills/core/statement.h"

#include <QSqlQuery>

namespace vrep {

namespace {

// The earliest unclosed row of an effective application for the code.
const char *const kOpenRequest = "SELECT d.Autoid FROM RepairDetail d JOIN RepairMain m ON m.Autoid = d.BillId "
                                 "WHERE d.RepairResultMainId = 0 AND upper(d.Barcode) = upper(?) AND m.Resumited = 1 "
                                 "AND m.AuditingStatus IN (254, 255) ORDER BY d.Autoid LIMIT 1";

// A link that another client took meanwhile is looked for again this often before the submit gives up.
constexpr int kLinkAttempts = 8;

QString warnNoRequest(const QString &code)
{
    return QStringLiteral("警告：找不到产品条码 ") + code + QStringLiteral(" 的维修申请单！");
}

} // namespace

// The approval group is chosen by the repair date of the bill.
RepairResult::RepairResult(vdb::Connection &connection)
    : RepairFrame(connection, resultKind(), 101, QStringLiteral("RepairDate"))
{
}

// Comparing cents makes the text "120.00" and the double 120.0 equal, both 12000. Nothing due is
// not paid: 0 against 0 gives false, so a free result isn't locked by its Paid mark.
bool RepairResult::paidFor(const QVariant &total, const QVariant &payment)
{
    const qint64 due = cents(total);
    return due > 0 && cents(payment) == due;
}

// None covers both an unknown product and a product without an open request, and leaves
// requestRowId at 0; Pending and Open both carry the row. Nothing is locked here, so a caller that
// writes on the strength of the answer must hold the product's lock first.
OpenRequest RepairResult::openRequest(const QString &code, qint64 ownId)
{
    OpenRequest r;
    if (!m_connection.scalar(QStringLiteral("SELECT AutoId FROM Product WHERE upper(ProductCode) = upper(?)"), {code})
             .isValid())
        return r;
    const QVariant row = m_connection.scalar(QString::fromLatin1(kOpenRequest), {code});
    if (!row.isValid())
        return r;
    r.requestRowId = row.toLongLong();
    // Pending means another result for the same code is still unsubmitted. Results with status 250
    // don't count, and COALESCE lets rows with NULL in these columns count as unsubmitted with
    // status 0. ownId keeps a bill that is saved again from blocking itself; a new bill passes 0.
    const bool pending =
        m_connection
            .scalar(QStringLiteral("SELECT 1 FROM RepairResultMain WHERE upper(Barcode) = upper(?) AND "
                                   "COALESCE(Resumited, 0) = 0 AND COALESCE(AuditingStatus, 0) <> 250 AND "
                                   "Autoid <> ? LIMIT 1"),
                    {code, ownId})
            .isValid();
    r.kind = pending ? OpenRequest::Pending : OpenRequest::Open;
    return r;
}

// Helps the user while typing; the binding test comes in checkHeaderInSave. Case and outer blanks
// don't matter, and the stored spelling is returned: typing " ab12 " finds and returns "AB12". The
// fields besides refusal are filled on success alone.
RepairResult::Lookup RepairResult::lookup(const QString &typed)
{
    Lookup r;
    const QString code = typed.trimmed();
    const QVariant stored = m_connection.scalar(
        QStringLiteral("SELECT ProductCode FROM Product WHERE upper(ProductCode) = upper(?)"), {code});
    if (!stored.isValid()) {
        r.refusal = Notice::stop(text::noSuchCode(code));
        return r;
    }
    const OpenRequest request = openRequest(code, 0);
    if (request.kind == OpenRequest::None) {
        r.refusal = Notice::warning(warnNoRequest(code));
        return r;
    }
    if (request.kind == OpenRequest::Pending) {
        r.refusal = Notice::warning(vbill::text::productWarning(code, QStringLiteral(" 的维修结果单未提交！")));
        return r;
    }
    // The symptom and type of the request the submit will close.
    QSqlQuery q = m_connection.exec(QStringLiteral("SELECT ProductTypeId, ErrMsgId FROM RepairDetail WHERE Autoid = ?"),
                                    {request.requestRowId});
    // No lock is held between the two reads, so the row just found can be gone by now.
    if (!q.next()) {
        r.refusal = Notice::stop(QStringLiteral("警告：找不到产品条码 ") + code + QStringLiteral(" 的维修申请记录！"));
        return r;
    }
    r.code = stored.toString();
    r.productTypeId = q.value(0).toInt();
    r.errMsgId = q.value(1).toInt();
    return r;
}

bool RepairResult::newBarcodeFree(const QString &code, qint64 ownId)
{
    return !newBarcodeTaken(m_connection, code, ownId);
}

// An ambiguous number is treated like an unknown one. Two rows are enough to tell: with two
// matches n becomes 2 and the answer is 0, not whichever part came last.
qint64 RepairResult::materialByCode(const QString &code, int productTypeId)
{
    QSqlQuery q =
        m_connection.exec(QStringLiteral("SELECT AutoId FROM MaterialList WHERE upper(MaterialNo) = upper(?) AND "
                                         "ProductTypeId = ? LIMIT 2"),
                          {code.trimmed(), productTypeId});
    qint64 id = 0;
    int n = 0;
    while (q.next()) {
        id = q.value(0).toLongLong();
        ++n;
    }
    return n == 1 ? id : 0;
}

// With row 12 being changed, its own material is ignored and a second row with the same one is
// found. A new row passes 0, which leaves no saved row out.
bool RepairResult::materialTaken(qint64 billId, qint64 materialId, qint64 ownRowId)
{
    return m_connection
        .scalar(QStringLiteral(
                    "SELECT 1 FROM RepairResultDetail WHERE BillId = ? AND MaterialId = ? AND Autoid <> ? LIMIT 1"),
                {billId, materialId, ownRowId})
        .isValid();
}

// The first failed test decides the notice, which also names the field it concerns. These tests
// run on the header values alone, except for the new barcode, which is looked up in the database.
std::optional<Notice> RepairResult::validateHeader(const BillHeader &header) const
{
    auto *self = const_cast<RepairResult *>(this); // the checks only read
    const auto value = [&header](const char *c) { return header.values.value(QLatin1String(c)); };
    const QString code = value("Barcode").toString().trimmed();
    // A missing product type is reported at the barcode too, because the type comes from the
    // barcode's lookup.
    if (code.isEmpty() || value("ProductTypeId").toInt() == 0)
        return Notice::stop(QStringLiteral("请输入产品条码！")).on(QStringLiteral("Barcode"));
    if (value("Repairer").toString().trimmed().isEmpty())
        return Notice::stop(QStringLiteral("请输入维修人！")).on(QStringLiteral("Repairer"));
    if (value("ERReasonId").toInt() == 0)
        return Notice::stop(QStringLiteral("请输入问题原因！")).on(QStringLiteral("ERReasonId"));
    const QString newCode = value("RepairedBarcode").toString().trimmed();
    if (m_settings.resultNeedsNewBarcode && newCode.isEmpty())
        return Notice::stop(QStringLiteral("请输入维修后条码！")).on(QStringLiteral("RepairedBarcode"));
    // The bill's own id is passed so that saving it again doesn't collide with the new barcode it
    // already holds. The answer can be out of date by the submit, which tests again when it
    // repairs the product itself.
    if (!newCode.isEmpty() && !self->newBarcodeFree(newCode, header.id))
        return Notice::stop(text::newBarcodeTaken()).on(QStringLiteral("RepairedBarcode"));
    // Partial payment is refused along with overpayment: 80.00 due passes with 80.00 received, but
    // not with 0 or 50.00. With both at 0 the result is free and passes.
    const qint64 due = cents(value("TotalAmount")), received = cents(value("PaymentAmount"));
    if (due < 0 || received < 0)
        return Notice::stop(QStringLiteral("金额不能为负数！")).on(QStringLiteral("TotalAmount"));
    // Only the amount due may be received: a larger one would be recorded as unpaid money.
    if ((due > 0 || received > 0) && received != due)
        return Notice::stop(QStringLiteral("实收金额应等于应收金额！")).on(QStringLiteral("TotalAmount"));
    return std::nullopt;
}

// The lock lasts until the save's transaction ends, so a second client's test waits and then sees
// this bill as pending. Passing header.id leaves the bill itself out.
std::optional<Notice> RepairResult::checkHeaderInSave(const BillHeader &header)
{
    const QString code = header.values.value(QStringLiteral("Barcode")).toString().trimmed();
    // Tested before the lock, two clients saving results of one product both found no other result pending, and
    // the request then had two results of which only one could ever close it.
    lockProduct(code);
    const OpenRequest request = openRequest(code, header.id);
    if (request.kind == OpenRequest::None)
        return Notice::warning(warnNoRequest(code));
    if (request.kind == OpenRequest::Pending)
        return Notice::warning(vbill::text::productWarning(code, QStringLiteral(" 的维修结果单未提交！")));
    return std::nullopt;
}

// The base part fills in the approval columns, which submitEffects later uses to choose between
// flow and immediate repair.
void RepairResult::insertingHeader(BillHeader &header)
{
    RepairFrame::insertingHeader(header);
    // Stored as NULL because NULL equals nothing in SQL, whereas empty texts would equal one
    // another in a search for duplicates.
    if (header.values.value(QStringLiteral("RepairedBarcode")).toString().trimmed().isEmpty())
        header.values.insert(QStringLiteral("RepairedBarcode"), QVariant(QMetaType(QMetaType::QString)));
    // Derived from the amounts, replacing any value the caller supplied.
    header.values.insert(QStringLiteral("Paid"), paidFor(header.values.value(QStringLiteral("TotalAmount")),
                                                         header.values.value(QStringLiteral("PaymentAmount")))
                                                     ? 1
                                                     : 0);
    header.values.insert(QStringLiteral("RepairBillId"), 0);
}

// Chooses the wording of a refusal. The paid notice applies to bills not yet submitted; a
// submitted bill, paid or not, gets the base class's explanation.
Notice RepairResult::headerRefusal(qint64 billId, bool deleting) const
{
    QSqlQuery q =
        m_connection.exec(QStringLiteral("SELECT Resumited, Paid FROM RepairResultMain WHERE Autoid = ?"), {billId});
    if (billId > 0 && q.next() && q.value(0).toInt() != 1 && q.value(1).toInt() == 1)
        return Notice::stop(text::paidLocked());
    return BillFrame::headerRefusal(billId, deleting);
}

// The tests go from the bill to the part, so a row on a locked bill is refused before its material
// is looked at. Paid and ChangeParts are read from the saved header, which means a change to them
// in the form has no effect here until it is saved.
std::optional<Notice> RepairResult::checkRow(const DetailRow &row, qint64 ownRowId)
{
    if (row.billId == 0)
        return Notice::stop(QStringLiteral("无法绑定主表记录！"));
    QSqlQuery h = m_connection.exec(QStringLiteral("SELECT Paid, ChangeParts FROM RepairResultMain WHERE Autoid = ?"),
                                    {row.billId});
    if (h.next()) {
        if (h.value(0).toInt() == 1)
            return Notice::stop(text::paidLocked());
        if (h.value(1).toInt() != 1)
            return Notice::stop(QStringLiteral("主表未设置更换配件！")).on(QStringLiteral("ChangeParts"));
    }
    h.finish();
    const qint64 material = row.values.value(QStringLiteral("MaterialId")).toLongLong();
    if (material <= 0)
        return Notice::stop(QStringLiteral("无效的配件编码！")).on(QStringLiteral("MaterialId"));
    if (!m_connection.scalar(QStringLiteral("SELECT AutoId FROM MaterialList WHERE AutoId = ?"), {material}).isValid())
        return Notice::stop(QStringLiteral("物料编码不存在！")).on(QStringLiteral("MaterialId"));
    // Each part may appear once per bill; more pieces of it belong in the quantity of the existing
    // row.
    if (materialTaken(row.billId, material, ownRowId))
        return Notice::warning(QStringLiteral("配件重复录入！")).on(QStringLiteral("MaterialId"));
    return std::nullopt;
}

// Refusals are thrown because the method returns nothing. The order matters: lock the product,
// link the request, then change the product.
void RepairResult::submitEffects(qint64 billId, int rowCount, const QVariantMap &header)
{
    const auto value = [&header](const char *c) { return header.value(QLatin1String(c)); };
    const QString code = value("Barcode").toString().trimmed();
    if (value("ChangeParts").toInt() == 1 && rowCount == 0)
        throw vbill::SubmitRefused{
            Notice::stop(QStringLiteral("当主表选择更换配件时，子表的记录数不能为零，提交失败！"))};

    // A result being saved for the same product tests for this one under the product's lock: it waits for the link.
    lockProduct(code);
    // The request first, while the product still carries the code the application named.
    bool linked = false;
    // The UPDATE repeats the condition that the row is free, so a row taken since the search is
    // left alone and counts 0. Say rows 41 and 57 are open and 41 is taken in between: the link
    // fails, and the next round finds 57. With no open row left the loop ends early.
    for (int attempt = 0; attempt < kLinkAttempts && !linked; ++attempt) {
        QSqlQuery &find = m_connection.execCached(QString::fromLatin1(kOpenRequest), {code});
        // The id is copied out before finish(), which discards the result. Both cached statements
        // are finished in each round so that the next one can run them again.
        const QVariant row = find.next() ? find.value(0) : QVariant();
        find.finish();
        if (!row.isValid())
            break;
        QSqlQuery &link = m_connection.execCached(
            QStringLiteral("UPDATE RepairDetail SET RepairResultMainId = ? WHERE Autoid = ? AND "
                           "RepairResultMainId = 0"),
            {billId, row});
        linked = link.numRowsAffected() == 1;
        link.finish();
    }
    // Reached when no open request was found or all attempts were lost; a result is never
    // submitted without closing a request.
    if (!linked)
        throw vbill::SubmitRefused{Notice::stop(text::resultMissing(code))};
    step(QStringLiteral("request"));

    const QString newCode = value("RepairedBarcode").toString().trimmed();
    // With a flow group the product is just marked here and the new barcode isn't applied yet.
    // Without one the bill is effective on submit, so the repair has to happen in this same step.
    if (const int group = value("AFGroupId").toInt(); group != 0) {
        // The bill enters its flow here: an edit of the flow's steps finished before or waits for this submit and
        // then finds the bill in flight. A flow deleted since the bill was saved would never list the bill.
        if (!lockFlowGroup(m_connection, group, GroupLock::Shared))
            throw vbill::SubmitRefused{Notice::stop(text::flowGroupGone())};
        // The approval's last step repairs the product.
        if (m_connection.execAffected(
                QStringLiteral("UPDATE Product SET RepairStatus = 2 WHERE upper(ProductCode) = upper(?)"), {code}) != 1)
            throw vbill::SubmitRefused{Notice::stop(text::noSuchCode(code))};
    } else {
        // Another client may have given the code to a product since the bill was saved.
        if (!newCode.isEmpty() && !newBarcodeFree(newCode, billId))
            throw vbill::SubmitRefused{Notice::stop(text::newBarcodeTaken()).on(QStringLiteral("RepairedBarcode"))};
        // Runs after the link because it is handed the new code for the product. A count other
        // than 1 means the product is no longer found under the code the bill names.
        if (repairProduct(m_connection, code, value("RepairResult").toInt(), newCode) != 1)
            throw vbill::SubmitRefused{Notice::stop(text::noSuchCode(code))};
    }
    step(QStringLiteral("product"));
}

} // namespace vrep
