/*
 * Builds the entry dialog and drives its one action button, which starts a save and, while a range
 * runs, asks for its stop. A click passes checkInput and then goes to saveOne for a single code or
 * to vord::registerRange, which reports back through two callbacks: one shows progress, the other
 * appends the written rows to the list window. Running ties the parts together: the click handler,
 * the key filter and both ways of closing consult it, because the progress callback processes
 * events in the middle of a range. Modify holds only until the first successful save or finished
 * range; after that the dialog adds.
 */
#include "barcodeedit.h"

#include "barcodelist.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Chunk size passed to registerRange. The progress callback runs between committed chunks, so this
// also decides how long the dialog goes without processing events, and with it how soon a click on
// stop is noticed.
constexpr int kChunk = 500;
// A list of codes in use longer than this is cut in the message.
constexpr int kListedCodes = 20;
// Shown when updateBarcodeRow returns false for the row being modified.
const QString kChanged = QStringLiteral("当前记录已被其他用户修改或删除！");

} // namespace

// With `modify` set the fields are filled from the list's current row, so the list must already
// stand on the row to change. The end code stays empty and the batch box unchecked: a change
// starts out as a single code.
TfrmBarcodeEdit::TfrmBarcodeEdit(TfrmBarcodeList *list, bool modify, QWidget *parent)
    : QDialog(parent)
    , Modify(modify)
    , m_list(list)
{
    setObjectName(QStringLiteral("frmBarcodeEdit"));
    setWindowTitle(QStringLiteral("添加"));
    auto *grid = new QGridLayout(this);
    auto edit = [this](const char *name, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        return e;
    };
    // The limits 10, kBarcodeWidth and 100 equal the sizes the list window gives its GroupNO,
    // ProductCode and Memo fields; change them together.
    edtGroupNo = edit("edtGroupNo", 10);
    chkBatchInput = new QCheckBox(QStringLiteral("批量录入"), this);
    chkBatchInput->setObjectName(QStringLiteral("chkBatchInput"));
    edtStartBarcode = edit("edtStartBarcode", vord::kBarcodeWidth);
    edtEndBarcode = edit("edtEndBarcode", vord::kBarcodeWidth);
    edtMemo = edit("edtMemo", 100);
    lbStartBarcode = new QLabel(QStringLiteral("开始条码"), this);
    lbEndBarcode = new QLabel(QStringLiteral("结束条码"), this);
    lbEndBarcode->setObjectName(QStringLiteral("lbEndBarcode"));
    auto *lbGroup = new QLabel(QStringLiteral("组编号"), this);
    auto *lbMemo = new QLabel(QStringLiteral("备注"), this);
    lbGroup->setBuddy(edtGroupNo);
    lbStartBarcode->setBuddy(edtStartBarcode);
    lbEndBarcode->setBuddy(edtEndBarcode);
    lbMemo->setBuddy(edtMemo);
    grid->addWidget(lbGroup, 0, 0);
    grid->addWidget(edtGroupNo, 0, 1);
    grid->addWidget(chkBatchInput, 0, 2);
    grid->addWidget(lbStartBarcode, 1, 0);
    grid->addWidget(edtStartBarcode, 1, 1, 1, 2);
    grid->addWidget(lbEndBarcode, 2, 0);
    grid->addWidget(edtEndBarcode, 2, 1, 1, 2);
    grid->addWidget(lbMemo, 3, 0);
    grid->addWidget(edtMemo, 3, 1, 1, 2);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setTextVisible(true);
    pbProgress->hide();
    grid->addWidget(pbProgress, 4, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    btnAdd = new QPushButton(modify ? QStringLiteral("保存(&S)") : QStringLiteral("添加(&A)"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnClose);
    grid->addLayout(buttons, 5, 0, 1, 3);
    grid->setColumnMinimumWidth(1, 220);

    // Called once by hand: the box starts unchecked, so no toggled signal would set up the initial
    // state.
    batchToggled(false);
    connect(chkBatchInput, &QCheckBox::toggled, this, &TfrmBarcodeEdit::batchToggled);
    // btnAddClick rethrows what a save throws, and an exception must not leave a Qt slot, hence
    // the call through runGuarded.
    connect(btnAdd, &QPushButton::clicked, this, [this] { vds::runGuarded(this, [this] { btnAddClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    edtStartBarcode->installEventFilter(this);

    if (modify && m_list) {
        vds::DataSet *ds = m_list->Aq_Barcode;
        edtGroupNo->setText(ds->value(QStringLiteral("GroupNO")).toString());
        edtStartBarcode->setText(ds->value(QStringLiteral("ProductCode")).toString());
        edtMemo->setText(ds->value(QStringLiteral("Memo")).toString());
    }
}

// The end code can be entered only in batch mode, where checkInput demands it; the red label marks
// it as required.
void TfrmBarcodeEdit::batchToggled(bool on)
{
    edtEndBarcode->setEnabled(on);
    QPalette p = edtEndBarcode->palette();
    // Paints the disabled field in the dialog's button colour so that it does not look like an
    // empty field waiting for input.
    p.setColor(QPalette::Disabled, QPalette::Base, palette().color(QPalette::Button));
    edtEndBarcode->setPalette(p);
    lbEndBarcode->setStyleSheet(on ? QStringLiteral("color: red;") : QString());
    if (!on)
        btnAdd->setDefault(true);
}

// Return in the start code saves at once in single mode and moves to the next field in batch mode.
// During a run it must not click btnAdd, which then means stop. Returning true keeps the key from
// travelling on to the dialog, whose default button would otherwise be clicked as well.
bool TfrmBarcodeEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtStartBarcode && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!chkBatchInput->isChecked() && btnAdd->isEnabled() && !Running)
                btnAdd->click();
            else
                focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmBarcodeEdit::reject()
{
    // The dialog must outlive a running range: Esc and the title bar wait for its end.
    if (Running)
        return;
    QDialog::reject();
}

// Accepting the event during a range would hide the dialog while btnAddClick is still at work
// inside it.
void TfrmBarcodeEdit::closeEvent(QCloseEvent *event)
{
    if (Running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Stops at the first failing test, shows its message and puts the focus on the field to correct.
// Texts are trimmed first, so a code of blanks counts as empty. btnAddClick depends on the last
// test: once it has passed, the range can be dereferenced there without another check.
bool TfrmBarcodeEdit::checkInput()
{
    const QString caption = HostMainCaption();
    auto refuse = [&](const QString &text, QLineEdit *focus) {
        vui::Messages::stop(this, text, caption);
        focus->setFocus();
        return false;
    };
    const QString group = edtGroupNo->text().trimmed();
    const QString start = edtStartBarcode->text().trimmed();
    const QString end = edtEndBarcode->text().trimmed();
    const bool batch = chkBatchInput->isChecked();
    if (group.isEmpty())
        return refuse(vord::text::kGroupEmpty, edtGroupNo);
    if (start.isEmpty())
        return refuse(vord::text::kStartEmpty, edtStartBarcode);
    if (batch && end.isEmpty())
        return refuse(vord::text::kEndEmpty, edtEndBarcode);
    // For example "A7" to "A10" is refused (2 against 3 characters), while "A07" to "A10" gets
    // past this test.
    if (batch && start.size() != end.size())
        return refuse(vord::text::kLengthDiffers, edtStartBarcode);
    if (batch && !vord::SplitBarcodeRange(start, end))
        return refuse(vord::text::kFormatDiffers, edtStartBarcode);
    return true;
}

// Each call with true needs a later call with false on every way out, errors included. btnAdd
// stays enabled because it is the stop button meanwhile. The list's grid is not repainted during
// the run, as each chunk may append rows to it.
void TfrmBarcodeEdit::setRunning(bool running)
{
    Running = running;
    btnClose->setEnabled(!running);
    edtGroupNo->setEnabled(!running);
    chkBatchInput->setEnabled(!running);
    edtStartBarcode->setReadOnly(running);
    edtEndBarcode->setReadOnly(running);
    if (m_list)
        m_list->DBGrid_Barcode->setUpdatesEnabled(!running);
    btnAdd->setText(running ? QStringLiteral("停止(&S)") : QStringLiteral("添加(&A)"));
    if (!running)
        pbProgress->hide();
}

// Can be entered a second time from processEvents in the progress callback. That inner call only
// sets StopRequest and returns; the outer call acts on it after the events are processed.
void TfrmBarcodeEdit::btnAddClick()
{
    if (Running) {
        StopRequest = true;
        return;
    }
    StopRequest = false;
    if (!checkInput())
        return;
    const QString start = edtStartBarcode->text().trimmed();
    const QString end = edtEndBarcode->text().trimmed();
    std::optional<vord::BarcodeRange> range;
    if (chkBatchInput->isChecked()) {
        range = vord::SplitBarcodeRange(start, end);
        // Exactly 10000 codes start without a question, 10001 ask first. The question comes before
        // setRunning, so a "no" leaves the dialog as it was.
        if (range->count() > kAskAbove &&
            !vui::Messages::ask(this, QStringLiteral("将登记 %1 个条码，要继续吗？").arg(range->count()),
                                HostMainCaption()))
            return;
    }
    setRunning(true);
    const QString group = edtGroupNo->text().trimmed();
    const QString memo = edtMemo->text().trimmed();
    try {
        // A batch whose start and end are the same number is one code and takes the single path,
        // which can also change the current row.
        if (!range || range->start == range->end) {
            if (saveOne(group, start, memo))
                edtStartBarcode->clear();
        } else {
            // The count is 64 bits wide but the bar takes int, so both its maximum and its value
            // are capped at INT_MAX.
            pbProgress->setRange(0, int(qMin<qint64>(range->count(), INT_MAX)));
            pbProgress->setValue(0);
            pbProgress->show();
            const vord::RangeResult result = vord::registerRange(
                *ModuleCnn, *range, group, memo, HostUserName(), kChunk,
                [this](qint64 handled, const QString &last) {
                    // No transaction is open here: the chunk before has been committed.
                    edtStartBarcode->setText(last);
                    pbProgress->setValue(int(qMin<qint64>(handled, INT_MAX)));
                    QApplication::processEvents();
                    if (StopRequest) {
                        if (vui::Messages::show(this, vord::text::kAskStop, HostMainCaption(), vui::Icon::Stop,
                                                vui::Buttons::YesNo) == vui::Answer::Yes)
                            return false;
                        // Without this reset the next chunk would ask again although the user
                        // chose to go on.
                        StopRequest = false;
                    }
                    return true;
                },
                [this](const QList<vord::BarcodeRow> &rows) {
                    if (m_list)
                        m_list->appendRows(rows);
                });
            Modify = false;
            edtStartBarcode->clear();
            edtEndBarcode->clear();
            // Codes already in use do not fail the range; they are reported together at the end.
            // With 25 of them the message names the first 20 and closes with a line giving the
            // total of 25.
            if (!result.inUse.isEmpty()) {
                QStringList lines;
                for (const QString &code : result.inUse.mid(0, kListedCodes))
                    lines << vord::inUseMessage(code);
                if (result.inUse.size() > kListedCodes)
                    lines << QStringLiteral("…… 共 %1 个条码已存在").arg(result.inUse.size());
                vui::Messages::stop(this, lines.join(QLatin1Char('\n')), HostMainCaption());
            }
        }
    } catch (...) {
        // Must happen before the rethrow: with Running left true the dialog could no longer be
        // closed.
        setRunning(false);
        edtStartBarcode->setFocus();
        edtStartBarcode->selectAll();
        throw;
    }
    setRunning(false);
    // Ready for the next code: after a success the field is empty, after a refusal the old code is
    // selected and typing replaces it.
    edtStartBarcode->setFocus();
    edtStartBarcode->selectAll();
}

// False means nothing was saved and the user has been told why; the caller then keeps the code in
// its field. Errors of the database calls pass through to btnAddClick.
bool TfrmBarcodeEdit::saveOne(const QString &group, const QString &code, const QString &memo)
{
    // The row is changed only while it still counts as unused in the list; its id is read from
    // field 0, AutoId.
    const bool modifying = Modify && m_list && m_list->canUnused();
    const qint64 rowId = modifying ? m_list->Aq_Barcode->value(0).toLongLong() : 0;
    if (vord::BarcodeInUse(*ModuleCnn, code, rowId)) {
        vui::Messages::stop(this, vord::inUseMessage(code), HostMainCaption());
        return false;
    }
    if (modifying) {
        if (!vord::updateBarcodeRow(*ModuleCnn, rowId, group, code, memo)) {
            vui::Messages::stop(this, kChanged, HostMainCaption());
            return false;
        }
        // The list's current row is still the one being changed, since the dialog is modal, so the
        // new values are put there without reading the table again.
        m_list->showModified(group, code, memo);
    } else {
        vord::BarcodeWriter writer(*ModuleCnn, group, memo, HostUserName());
        QStringList skipped;
        const QList<vord::BarcodeRow> rows = writer.writeChunk({code}, &skipped);
        // The test above and this write are separate steps, so another client may have taken the
        // code in between; writeChunk then lists it as skipped and the user gets the same message.
        if (!skipped.isEmpty()) {
            vui::Messages::stop(this, vord::inUseMessage(code), HostMainCaption());
            return false;
        }
        if (m_list)
            m_list->appendRows(rows);
    }
    // After the first save the dialog adds.
    Modify = false;
    return true;
}
