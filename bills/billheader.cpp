#include "billeditor_p.h"

#include "billuserfields.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"

#include <QTimer>
#include <QToolButton>

using namespace billeditor;

qint64 TfrmBillEditor::headerId() const
{
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty())
        return 0;
    return Aq_Main->value(m_headerIdField).toLongLong();
}

bool TfrmBillEditor::hasHeader() const
{
    return Aq_Main->isOpen() && !Aq_Main->isEmpty();
}

QString TfrmBillEditor::lockText(bool deleting) const
{
    if (!headerSubmitted())
        return {};
    return deleting ? vbill::text::submittedNoDelete() : vbill::text::submitted();
}

void TfrmBillEditor::focusRefused(QWidget *editor)
{
    if (!editor)
        return;
    editor->setFocus();
    // While a scan runs the header page is disabled and takes no focus: the scan's end gives it.
    m_refusalFocus = editor;
}

void TfrmBillEditor::refuseIfLocked(bool deleting)
{
    if (const QString locked = lockText(deleting); !locked.isEmpty()) {
        stop(locked);
        throw vds::Abort();
    }
}

bool TfrmBillEditor::headerSubmitted() const
{
    return hasHeader() && Aq_Main->value(m_headerSubmittedField).toBool();
}

void TfrmBillEditor::openHeader(qint64 id)
{
    HeaderLoaded = false;
    if (id > 0) {
        if (const std::optional<vbill::BillHeader> h = m_frame->loadHeader(id))
            fillHeaderRecord(*h, true);
    }
    HeaderLoaded = true;
    headerScrolled();
}

void TfrmBillEditor::fillHeaderRecord(const vbill::BillHeader &h, bool append)
{
    FlagScope filling(m_filling);
    // The editors show the header once it is filled, not once per field.
    const vds::ControlsOff quiet(Aq_Main);
    if (append)
        Aq_Main->append();
    else
        Aq_Main->edit();
    Aq_Main->setValue(QStringLiteral("Autoid"), h.id);
    Aq_Main->setValue(QStringLiteral("Resumited"), h.resumited);
    Aq_Main->setValue(QStringLiteral("BillNo"), h.billNo);
    Aq_Main->setValue(QStringLiteral("Memo"), h.memo);
    Aq_Main->setValue(QStringLiteral("Operator"), h.operatorName);
    Aq_Main->setValue(QStringLiteral("OperateDate"), h.operateDate.isValid() ? QVariant(h.operateDate) : QVariant());
    for (auto it = h.values.cbegin(); it != h.values.cend(); ++it)
        if (Aq_Main->hasField(it.key()))
            Aq_Main->setValue(it.key(), it.value());
    Aq_Main->post();
}

vbill::BillHeader TfrmBillEditor::headerFromRecord() const
{
    vbill::BillHeader h;
    h.id = Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    h.resumited = Aq_Main->value(QStringLiteral("Resumited")).toBool();
    h.billNo = Aq_Main->value(QStringLiteral("BillNo")).toString();
    h.memo = Aq_Main->value(QStringLiteral("Memo")).toString();
    h.operatorName = Aq_Main->value(QStringLiteral("Operator")).toString();
    h.operateDate = vdb::Connection::toDateTime(Aq_Main->value(QStringLiteral("OperateDate")));
    for (const QString &c : m_frame->kind().headerColumns)
        if (Aq_Main->hasField(c))
            h.values.insert(c, Aq_Main->value(c));
    for (const UserColumn &c : m_userMainFields)
        h.values.insert(c.fieldName, Aq_Main->value(c.fieldName));
    return h;
}

void TfrmBillEditor::removeCurrentHeaderRecord()
{
    {
        FlagScope filling(m_filling);
        Aq_Main->cancel();
        if (!Aq_Main->isEmpty())
            Aq_Main->deleteRecord();
    }
    headerScrolled();
}

bool TfrmBillEditor::takeBackEmptyHeader(const vbill::BillHeader &unsaved)
{
    // A kind submitted without rows keeps an empty bill: it is a bill of its own.
    if (m_frame->kind().submitWithoutRows || headerId() <= 0 || !m_frame->dropEmptyHeader(headerId()))
        return false;
    {
        FlagScope filling(m_filling);
        const vds::ControlsOff quiet(Aq_Main);
        Aq_Main->cancel();
        if (!Aq_Main->isEmpty())
            Aq_Main->deleteRecord();
        Aq_Main->append();
        Aq_Main->setValue(QStringLiteral("Resumited"), false);
        Aq_Main->setValue(QStringLiteral("BillNo"), unsaved.billNo);
        Aq_Main->setValue(QStringLiteral("Memo"), unsaved.memo);
        Aq_Main->setValue(QStringLiteral("Operator"), unsaved.operatorName);
        Aq_Main->setValue(QStringLiteral("OperateDate"),
                          unsaved.operateDate.isValid() ? QVariant(unsaved.operateDate) : QVariant());
        for (auto it = unsaved.values.cbegin(); it != unsaved.values.cend(); ++it)
            if (Aq_Main->hasField(it.key()))
                Aq_Main->setValue(it.key(), it.value());
    }
    headerScrolled();
    return true;
}

void TfrmBillEditor::rereadBill()
{
    if (!m_frame || !Aq_Main->isOpen())
        return;
    {
        FlagScope filling(m_filling);
        Aq_Detail->cancel();
        // A new bill that was never saved has nothing to read back.
        if (Aq_Main->state() == vds::State::Edit)
            Aq_Main->cancel();
    }
    const qint64 id = headerId();
    if (id > 0) {
        const std::optional<vbill::BillHeader> h = m_frame->loadHeader(id);
        if (!h) {
            removeCurrentHeaderRecord();
            return;
        }
        fillHeaderRecord(*h, false);
    }
    headerScrolled();
}

void TfrmBillEditor::queueReread()
{
    // Never from inside a data set's own post or delete: once that has unwound.
    if (m_rereadQueued)
        return;
    m_rereadQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rereadQueued = false;
        vds::runGuarded(this, [this] { rereadBill(); });
    });
}

// Any change of a bill needs the right the main window's action asks for (Add): the window is also opened from the
// voucher browser, which asks for Query only.
void TfrmBillEditor::requireChangeRight()
{
    if (!BillRights.Add) {
        warning(kNoRights);
        throw vds::Abort();
    }
}

void TfrmBillEditor::Aq_MainAfterInsert()
{
    QString error;
    const std::optional<vbill::BillHeader> h =
        m_frame->newHeader(FetchNextId(m_frame->kind().mainTable), HostUserName(), &error);
    // Without a complete number there is no bill: the insert is taken back.
    if (!h)
        throw vdb::DbError(error.isEmpty() ? QStringLiteral("无法生成单据编号") : error);
    Aq_Main->setValue(QStringLiteral("Resumited"), false);
    Aq_Main->setValue(QStringLiteral("BillNo"), h->billNo);
    Aq_Main->setValue(QStringLiteral("Operator"), h->operatorName);
    Aq_Main->setValue(QStringLiteral("OperateDate"), h->operateDate);
    newHeaderDefaults(*Aq_Main);
}

void TfrmBillEditor::Aq_MainBeforeEdit()
{
    requireChangeRight();
    refuseIfLocked();
}

void TfrmBillEditor::Aq_MainBeforePost()
{
    vbill::BillHeader h = headerFromRecord();
    const vbill::Outcome o = m_frame->saveHeader(h);
    if (!o.ok) {
        say(o.notice);
        if (QWidget *editor = editorForRefusal(o.notice))
            focusRefused(editor);
        // Submitted or deleted by another client meanwhile: the bill is shown as it now stands. A database failure
        // (the server gone) says nothing of the bill, and the text typed stays to be saved again.
        else if (h.id > 0 && !o.notice.exception)
            queueReread();
        throw vds::Abort();
    }
    Aq_Main->setValue(QStringLiteral("Autoid"), h.id);
    Aq_Main->setValue(QStringLiteral("BillNo"), h.billNo);
    Aq_Main->setValue(QStringLiteral("Resumited"), false);
}

void TfrmBillEditor::putPicked(const QString &idField, int id)
{
    if (id <= 0)
        return;
    EditHeader(*Aq_Main);
    Aq_Main->setValue(idField, id);
}

void TfrmBillEditor::tbDelete2Click()
{
    if (m_busy || !m_frame)
        return;
    TfrmBaseForm::tbDelete2Click();
    if (!BillRights.Delete) {
        warning(kNoRights);
        return;
    }
    if (!askYesNo(m_params.confirmDeleteBill.isEmpty() ? kConfirmDeleteBill : m_params.confirmDeleteBill))
        return;
    DeleteBill();
}

void TfrmBillEditor::DeleteBill()
{
    if (!hasHeader())
        return;
    if (Aq_Main->state() == vds::State::Insert) {
        // A new bill never saved: nothing in the database to delete.
        tbCancelClick();
        return;
    }
    const qint64 id = headerId();
    const vbill::Outcome o = m_frame->deleteBill(id);
    if (!o.ok) {
        say(o.notice);
        rereadBill();
        return;
    }
    removeCurrentHeaderRecord();
}
