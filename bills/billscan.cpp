#include "billeditor_p.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>

#include "projectfun.h"

#include "dataset/dataset.h"
#include "ui/messages.h"

#include <QElapsedTimer>

#include <limits>

using namespace billeditor;

void TfrmBillEditor::setScanLabel(int index)
{
    if (!lbBarcodeType)
        return;
    const std::optional<codes::ScanMode> mode = codes::scanModeFromIndex(index);
    if (mode)
        lbBarcodeType->setText(vbill::scanCodeCaption(*mode));
}

void TfrmBillEditor::edtBarcodeEnter()
{
    if (m_busy || !m_frame || !edtBarcode)
        return;
    const QString code = edtBarcode->text().trimmed();
    if (code.isEmpty()) {
        stop(QStringLiteral("请输入") + lbBarcodeType->text());
        return;
    }
    ScanCode(code, RGScanMode ? RGScanMode->itemIndex() : 0);
}

vbill::ScanResult TfrmBillEditor::runScan(qint64 billId, const QString &code, codes::ScanMode mode,
                                          const vbill::ScanHooks &hooks, const vbill::ScanContext &context)
{
    return m_frame->scan(billId, code, mode, hooks, context);
}

vbill::ScanContext TfrmBillEditor::scanContext() const
{
    vbill::ScanContext c;
    c.header = headerFromRecord().values;
    c.rowCount = Aq_Detail->isOpen() ? Aq_Detail->fetchedCount() : 0;
    if (c.rowCount > 0)
        c.currentRow = rowFromRecord().values;
    return c;
}

void TfrmBillEditor::ScanCode(const QString &code, int mode)
{
    if (m_busy || !m_frame)
        return;
    requireChangeRight();
    Scanning = true;
    QPointer<TfrmBillEditor> self(this);
    // In every case, also when the scan raises: the box keeps the focus with its text selected.
    struct Finally
    {
        QPointer<TfrmBillEditor> w;
        ~Finally()
        {
            if (!w)
                return;
            w->Scanning = false;
            if (w->m_rowsStatePending)
                w->showRowsState();
            // A header the scan needs sends the user to its field; otherwise the box keeps the focus.
            if (w->m_refusalFocus)
                w->m_refusalFocus->setFocus();
            else if (w->edtBarcode)
                w->edtBarcode->setFocus();
            if (w->edtBarcode && !w->edtBarcode->text().isEmpty())
                w->edtBarcode->selectAll();
            w->m_refusalFocus = nullptr;
        }
    } finally{self};
    m_refusalFocus = nullptr;
    // After the focus step above (destroyed in reverse order): the header page takes the focus again only once the
    // scan has ended.
    BusyScope busy(this, true);

    // What the user typed and did not save yet is written first, with its checks: a refused row or header stops the
    // scan, and the rows the scan appends never pass over an open edit.
    postUserRowEdit();
    // A new header is saved for this scan; if no product of it is accepted, the header is taken back below.
    const bool newHeader = Aq_Main->state() == vds::State::Insert;
    const vbill::BillHeader unsaved = newHeader ? headerFromRecord() : vbill::BillHeader();
    if (Aq_Main->isEditing())
        Aq_Main->post();
    if (headerId() <= 0) {
        stop(vbill::text::noHeader());
        focusRefused(findChild<QWidget *>(m_params.noHeaderEditor));
        return;
    }

    bool reread = false, refused = false;
    const int firstNewPos = Aq_Detail->fetchedCount();
    vbill::ScanHooks hooks;
    // The window stays responsive and shows the rows as they come, but repaints a few dozen times a second, not once
    // per product of a large pallet; a single product is done before a repaint would help, which comes from the event
    // loop once the scan has returned.
    // From the second product on, the grid learns of the new rows at those repaints, not row by row.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    int products = 0;
    struct QuietRows
    {
        vds::DataSet *rows;
        bool on = false;
        void set(bool quiet)
        {
            if (quiet == on)
                return;
            on = quiet;
            if (quiet)
                rows->disableControls();
            else
                rows->enableControls();
        }
        ~QuietRows() { set(false); }
    } quiet{Aq_Detail};
    hooks.beforeProduct = [this, &sinceEvents, &products, &quiet] {
        if (++products != 2 && sinceEvents.elapsed() < 40)
            return;
        quiet.set(false);
        if (m_rowsStatePending)
            showRowsState();
        showBusy(true);
        QCoreApplication::processEvents();
        quiet.set(true);
        sinceEvents.start();
    };
    hooks.show = [this, &refused](const vbill::Notice &n) {
        refused = true;
        say(n);
    };
    hooks.ask = [this, &refused](const vbill::Notice &n) {
        refused = true;
        return vui::Messages::askDefaultNo(this, n.text, HostMainCaption());
    };
    hooks.appended = [this](const vbill::DetailRow &row) { appendRow(row); };
    const codes::ScanMode scanMode = codes::scanModeFromIndex(mode).value_or(codes::ScanMode::Product);
    const vbill::ScanResult result =
        runScan(headerId(), code, scanMode, hooks, m_frame->usesScanContext() ? scanContext() : vbill::ScanContext());
    quiet.set(false);
    if (result.failure)
        say(*result.failure);
    if (newHeader && result.appended.isEmpty() && takeBackEmptyHeader(unsaved))
        return;
    if (result.failure)
        reread = true;
    // A refused product leaves the bill as it was, unless another client changed it meanwhile: then, and after a
    // failure, the rows are read as the database holds them. Otherwise the appended rows stand with their
    // user-defined columns (the columns' defaults, which only the database knows) as the insert returned them, or as
    // read afterwards from a kind whose insert does not return them.
    if (!reread && refused)
        reread = m_frame->fingerprint(headerId()) != shownFingerprint();
    if (reread) {
        try {
            rereadBill();
        } catch (const vdb::DbError &e) {
            // The failure has had its box; a server still gone would only say it again, and the next code scanned
            // would go to that second box.
            if (!result.failure || !e.connectionLost())
                throw;
        }
    } else if (!m_userDetailFields.isEmpty() && !result.appended.isEmpty() && !m_frame->returnsUserColumns())
        readAppendedDefaults(firstNewPos);
    // Emptied as clearing does (a composition of an input method is dropped), but as typed over, not as an edit to
    // undo: clearing would select the text first and tell of that selection.
    if (result.lastAppended) {
        if (edtBarcode->hasFocus())
            QGuiApplication::inputMethod()->reset();
        edtBarcode->setText(QString());
    }
}

vbill::BillFrame::Fingerprint TfrmBillEditor::shownFingerprint() const
{
    vbill::BillFrame::Fingerprint f;
    if (!hasHeader() || headerId() <= 0)
        return f;
    f.exists = true;
    f.resumited = headerSubmitted();
    const int id = Aq_Detail->indexOf(QStringLiteral("Autoid"));
    const int rows = Aq_Detail->fetchedCount();
    f.rows = rows;
    for (int i = 0; i < rows; ++i)
        f.idSum += Aq_Detail->valueAt(i, id).toLongLong();
    return f;
}

void TfrmBillEditor::readAppendedDefaults(int fromPos)
{
    const int count = Aq_Detail->fetchedCount();
    if (fromPos >= count)
        return;
    const int idField = Aq_Detail->indexOf(QStringLiteral("Autoid"));
    QHash<qint64, int> positions;
    qint64 firstId = std::numeric_limits<qint64>::max(), lastId = 0;
    for (int pos = fromPos; pos < count; ++pos) {
        const qint64 id = Aq_Detail->valueAt(pos, idField).toLongLong();
        positions.insert(id, pos);
        firstId = qMin(firstId, id);
        lastId = qMax(lastId, id);
    }
    QStringList columns;
    for (const UserColumn &c : std::as_const(m_userDetailFields))
        columns.append(c.fieldName);
    const QHash<qint64, QVariantMap> rows = m_frame->loadUserColumns(headerId(), firstId, lastId, columns);
    const int current = Aq_Detail->recNo();
    FlagScope filling(m_filling);
    for (auto r = rows.cbegin(); r != rows.cend(); ++r) {
        const auto it = positions.constFind(r.key());
        if (it == positions.cend())
            continue;
        Aq_Detail->moveTo(*it);
        Aq_Detail->edit();
        for (const UserColumn &c : std::as_const(m_userDetailFields))
            Aq_Detail->setValue(c.fieldName, r.value().value(c.fieldName));
        Aq_Detail->post();
    }
    Aq_Detail->moveTo(current);
}
