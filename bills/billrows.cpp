#include "billeditor_p.h"

#include "dataset/dataset.h"
#include "grid/grid.h"

using namespace billeditor;

vwh::DetailRow TfrmBillEditor::rowFromRecord() const
{
    vwh::DetailRow r;
    r.id = Aq_Detail->value(QStringLiteral("Autoid")).toLongLong();
    r.billId = Aq_Detail->value(QStringLiteral("BillId")).toLongLong();
    r.checkMode = Aq_Detail->value(QStringLiteral("CheckMode")).toInt();
    if (m_params.productColumns) {
        r.barcode = Aq_Detail->value(QStringLiteral("Barcode")).toString();
        r.productId = Aq_Detail->value(QStringLiteral("ProductId")).toLongLong();
        r.productTypeId = Aq_Detail->value(QStringLiteral("ProductTypeId")).toInt();
    }
    r.memo = Aq_Detail->value(QStringLiteral("Memo")).toString();
    for (const QString &c : m_frame->kind().detailColumns)
        if (Aq_Detail->hasField(c))
            r.values.insert(c, Aq_Detail->value(c));
    return r;
}

void TfrmBillEditor::postUserRowEdit()
{
    if (m_filling || !Aq_Detail->isOpen())
        return;
    DBGrid_Detail->commitEditor();
    if (Aq_Detail->isEditing())
        Aq_Detail->post(); // a refusal throws and stops what wanted to fill the rows
}

void TfrmBillEditor::appendRow(const vwh::DetailRow &row)
{
    postUserRowEdit();
    FlagScope filling(m_filling);
    Aq_Detail->append();
    Aq_Detail->setValue(QStringLiteral("Autoid"), row.id);
    Aq_Detail->setValue(QStringLiteral("BillId"), row.billId);
    Aq_Detail->setValue(QStringLiteral("CheckMode"), row.checkMode);
    if (m_params.productColumns) {
        Aq_Detail->setValue(QStringLiteral("Barcode"), row.barcode);
        Aq_Detail->setValue(QStringLiteral("ProductId"), row.productId);
        Aq_Detail->setValue(QStringLiteral("ProductTypeId"), row.productTypeId);
    }
    Aq_Detail->setValue(QStringLiteral("Memo"), row.memo);
    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it)
        if (Aq_Detail->hasField(it.key()))
            Aq_Detail->setValue(it.key(), it.value());
    Aq_Detail->post();
}

void TfrmBillEditor::headerScrolled()
{
    reloadRows();
    updateButtons();
}

void TfrmBillEditor::reloadRows()
{
    if (!Aq_Detail->isOpen() || !m_frame)
        return;
    postUserRowEdit();
    const qint64 id = headerId();
    const QList<vwh::DetailRow> rows = id > 0 ? m_frame->loadRows(id) : QList<vwh::DetailRow>();
    {
        FlagScope filling(m_filling);
        Aq_Detail->disableControls();
        try {
            Aq_Detail->cancel();
            Aq_Detail->createDataSet();
            for (const vwh::DetailRow &r : rows)
                appendRow(r);
            Aq_Detail->first();
        } catch (...) {
            Aq_Detail->enableControls();
            throw;
        }
        Aq_Detail->enableControls();
    }
    updateRowsState();
    if (edtBarcode && !Aq_Main->isEditing() && edtBarcode->isEnabled() && !m_busy)
        edtBarcode->setFocus();
}

void TfrmBillEditor::Aq_DetailBeforeInsert()
{
    refuseIfLocked();
    if (Aq_Main->isEditing())
        Aq_Main->post();
    if (headerId() <= 0) {
        stop(vwh::text::noHeader());
        focusRefused(findChild<QWidget *>(m_params.noHeaderEditor));
        throw vds::Abort();
    }
}

void TfrmBillEditor::Aq_DetailBeforeEdit()
{
    requireChangeRight();
    refuseIfLocked();
}

void TfrmBillEditor::Aq_DetailBeforePost()
{
    if (Aq_Detail->value(QStringLiteral("BillId")).toLongLong() == 0) {
        stop(kNoBillId);
        throw vds::Abort();
    }
    // In the scanning windows rows come from the scan; a row typed into the grid names no product.
    const bool unsaved = Aq_Detail->value(QStringLiteral("Autoid")).toLongLong() == 0;
    if (m_params.productColumns && !m_params.typedRows &&
        (Aq_Detail->value(QStringLiteral("ProductTypeId")).toInt() == 0 || unsaved)) {
        stop(kNoProduct);
        DBGrid_Detail->setFocusedColumn(col_Barcode);
        throw vds::Abort();
    }
    refuseIfLocked();
    if (unsaved) {
        // A typed row: its checks run inside the frame's insert.
        vwh::DetailRow row = rowFromRecord();
        const vwh::Outcome o = m_frame->insertRow(row);
        if (!o.ok) {
            say(o.notice);
            throw vds::Abort();
        }
        Aq_Detail->setValue(QStringLiteral("Autoid"), row.id);
        return;
    }
    // The product checks ran when the row was scanned; re-saving it (its Memo) is not a second scan of the product.
    const vwh::Outcome o = m_frame->saveRow(rowFromRecord());
    if (!o.ok) {
        say(o.notice);
        queueReread();
        throw vds::Abort();
    }
}

void TfrmBillEditor::Aq_DetailBeforeDelete()
{
    requireChangeRight();
    refuseIfLocked();
    const qint64 id = Aq_Detail->value(QStringLiteral("Autoid")).toLongLong();
    if (id <= 0)
        return;
    const vwh::Outcome o = m_frame->deleteRow(id);
    if (!o.ok) {
        say(o.notice);
        queueReread();
        throw vds::Abort();
    }
}
