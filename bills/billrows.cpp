/*
 * Carries bill rows between the in-memory data set behind the grid and the frame that writes them
 * to the database. Rows travel inward through recordOf, either one at a time from appendRow or as
 * a whole bill from reloadRows, and outward through rowFromRecord when a row is posted. The data
 * set's before-events call the frame first and throw vds::Abort on a refusal, so memory changes
 * only after the database has. m_filling marks the window's own writes, and a pending user edit
 * has to be posted before it is set.
 */
#include "billeditor_p.h"

#include "dataset/dataset.h"
#include "grid/grid.h"

using namespace billeditor;

// Without product columns, the product members keep the defaults of DetailRow. A column of the
// kind that the data set does not have is left out of values.
vbill::DetailRow TfrmBillEditor::rowFromRecord() const
{
    vbill::DetailRow r;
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
    // Text still in the cell editor has to reach the record first, or the post below would miss
    // it.
    DBGrid_Detail->commitEditor();
    if (Aq_Detail->isEditing())
        Aq_Detail->post(); // a refusal throws and stops what wanted to fill the rows
}

// Fields the row does not supply stay null, and values whose name the data set lacks are dropped.
// Unknown names are cached too, as a negative position, and only a changed field count clears the
// cache.
QVector<QVariant> TfrmBillEditor::recordOf(const vbill::DetailRow &row) const
{
    const int fields = Aq_Detail->fieldCount();
    // Names as the kinds spell them, each looked up once: a bill of thousands of rows repeats the same dozen.
    if (m_rowFieldsIndexed != fields) {
        m_rowFieldIndex.clear();
        m_rowFieldsIndexed = fields;
    }
    QVector<QVariant> r(fields);
    auto put = [&](const QString &name, const QVariant &value) {
        auto it = m_rowFieldIndex.constFind(name);
        if (it == m_rowFieldIndex.cend())
            it = m_rowFieldIndex.insert(name, Aq_Detail->indexOf(name));
        if (*it >= 0)
            r[*it] = value;
    };
    put(QStringLiteral("Autoid"), row.id);
    put(QStringLiteral("BillId"), row.billId);
    put(QStringLiteral("CheckMode"), row.checkMode);
    if (m_params.productColumns) {
        put(QStringLiteral("Barcode"), row.barcode);
        put(QStringLiteral("ProductId"), row.productId);
        put(QStringLiteral("ProductTypeId"), row.productTypeId);
    }
    put(QStringLiteral("Memo"), row.memo);
    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it)
        put(it.key(), it.value());
    return r;
}

void TfrmBillEditor::appendRow(const vbill::DetailRow &row)
{
    // Has to run before m_filling is set, because postUserRowEdit returns at once while the flag
    // is on.
    postUserRowEdit();
    FlagScope filling(m_filling);
    std::vector<QVector<QVariant>> rows;
    rows.push_back(recordOf(row));
    Aq_Detail->appendRecords(std::move(rows));
}

// Any doubt answers false, which merely costs a refill: 3 rows shown against 4 read fails before a
// value is compared. Only stored fields count, and each read value is converted to its field's
// type first, so a 64-bit id can match an integer field. Null is tested separately to keep it
// distinct from 0 or an empty text.
bool TfrmBillEditor::rowsShownAs(const std::vector<QVector<QVariant>> &records) const
{
    if (!Aq_Detail->isOpen() || Aq_Detail->isEditing() || Aq_Detail->isFiltered() ||
        Aq_Detail->fetchedCount() != int(records.size()))
        return false;
    QList<int> data;
    for (int i = 0; i < Aq_Detail->fieldCount(); ++i)
        if (Aq_Detail->fieldDef(i).kind == vds::FieldKind::Data)
            data.append(i);
    for (int pos = 0; pos < int(records.size()); ++pos) {
        const QVector<QVariant> &r = records[pos];
        for (const int i : std::as_const(data)) {
            const QVariant shown = Aq_Detail->valueAt(pos, i);
            const QVariant read = vds::DataSet::convert(r.value(i), Aq_Detail->fieldDef(i).type);
            if (shown.isNull() != read.isNull() || shown != read)
                return false;
        }
    }
    return true;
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
    // Comes before loadRows so that the rows read back include the edit just saved; a refusal
    // throws and leaves the grid as it was.
    postUserRowEdit();
    const qint64 id = headerId();
    // An unsaved or absent header has id 0 and yields an empty list, which clears the previous
    // bill's rows.
    const QList<vbill::DetailRow> rows = id > 0 ? m_frame->loadRows(id) : QList<vbill::DetailRow>();
    {
        FlagScope filling(m_filling);
        Aq_Detail->disableControls();
        try {
            std::vector<QVector<QVariant>> records;
            records.reserve(rows.size());
            for (const vbill::DetailRow &r : rows)
                records.push_back(recordOf(r));
            // Rows as the window shows them (after a submit, mostly) are not filled again.
            if (!rowsShownAs(records)) {
                Aq_Detail->cancel();
                Aq_Detail->createDataSet();
                Aq_Detail->appendRecords(std::move(records));
            }
            Aq_Detail->first();
        } catch (...) {
            // Each disableControls needs its enableControls, also when filling throws, or the grid
            // would stay frozen.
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
    // A row needs the id of a saved header. Posting runs Aq_MainBeforePost, which saves the header
    // and sets its Autoid; if that is refused, its Abort ends the insert too.
    if (Aq_Main->isEditing())
        Aq_Main->post();
    if (headerId() <= 0) {
        stop(vbill::text::noHeader());
        focusRefused(findChild<QWidget *>(m_params.noHeaderEditor));
        throw vds::Abort();
    }
}

void TfrmBillEditor::Aq_DetailBeforeEdit()
{
    requireChangeRight();
    refuseIfLocked();
}

// Autoid decides the path: 0 means the row is not in the database yet and goes to insertRow, while
// a row with Autoid 57 goes to saveRow. Where products are scanned and not typed, a row with
// Autoid 0 is refused before either.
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
        vbill::DetailRow row = rowFromRecord();
        const vbill::Outcome o = m_frame->insertRow(row);
        if (!o.ok) {
            say(o.notice);
            throw vds::Abort();
        }
        // With the new id in the record, the next post of this row updates it instead of inserting
        // it a second time.
        Aq_Detail->setValue(QStringLiteral("Autoid"), row.id);
        return;
    }
    // The product checks ran when the row was scanned; re-saving it (its Memo) is not a second scan of the product.
    const vbill::Outcome o = m_frame->saveRow(rowFromRecord());
    if (!o.ok) {
        say(o.notice);
        // Queued because this runs inside the data set's own post, which a reread would cancel and
        // refill underneath it.
        queueReread();
        throw vds::Abort();
    }
}

void TfrmBillEditor::Aq_DetailBeforeDelete()
{
    requireChangeRight();
    refuseIfLocked();
    const qint64 id = Aq_Detail->value(QStringLiteral("Autoid")).toLongLong();
    // A row without an id was never written, so it only has to leave memory.
    if (id <= 0)
        return;
    const vbill::Outcome o = m_frame->deleteRow(id);
    if (!o.ok) {
        say(o.notice);
        queueReread();
        throw vds::Abort();
    }
}
