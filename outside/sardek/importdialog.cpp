/*
 * Lets the user pick a file, match its columns to the target's fields and import its rows.
 * loadFile fills m_sheet, the combo boxes and the preview; startImport builds a request from the
 * combo boxes and calls runImport on the GUI thread. The progress callback handles pending events
 * between chunks, which is how a click on cancel gets through: reject() sets m_cancel while
 * m_running is set, and the callback hands it on. Afterwards mirror adds the written rows to an
 * in-memory target, and the summary lists what was skipped.
 */
#include "importdialog.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QString kCaption = QStringLiteral("数据导入");
const QString kNotImported = QStringLiteral("（不导入）");
// The summary lists this many skipped rows; the count says how many there were.
constexpr int kListedSkips = 500;
} // namespace

// Row i of gridMapping belongs to m_columns[i] throughout the class. The connection and the target
// are kept as plain pointers and must outlive their use here; later code tests both for null.
TImportDialog::TImportDialog(vdb::Connection *connection, vds::DataSet *target, QList<vimport::ImportColumn> columns,
                             QWidget *parent)
    : QDialog(parent)
    , m_connection(connection)
    , m_target(target)
    , m_columns(std::move(columns))
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(kCaption);
    resize(860, 600);
    auto *layout = new QVBoxLayout(this);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("导入文件："), this));
    lbFile = new QLabel(QStringLiteral("（未选择）"), this);
    lbFile->setObjectName(QStringLiteral("lbFile"));
    fileRow->addWidget(lbFile, 1);
    btnBrowse = new QPushButton(QStringLiteral("选择文件(&O)…"), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    fileRow->addWidget(btnBrowse);
    layout->addLayout(fileRow);

    layout->addWidget(new QLabel(QStringLiteral("字段对应："), this));
    gridMapping = new QTableWidget(int(m_columns.size()), 3, this);
    gridMapping->setObjectName(QStringLiteral("gridMapping"));
    gridMapping->setHorizontalHeaderLabels(
        {QStringLiteral("目标字段"), QStringLiteral("文件中的列"), QStringLiteral("默认值")});
    gridMapping->horizontalHeader()->setStretchLastSection(true);
    gridMapping->verticalHeader()->hide();
    gridMapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < m_columns.size(); ++i) {
        const vimport::ImportColumn &c = m_columns.at(i);
        gridMapping->setItem(i, 0, new QTableWidgetItem(c.caption));
        auto *combo = new QComboBox(gridMapping);
        combo->setObjectName(QStringLiteral("cbSource_") + c.fieldName);
        // Entry 0 of each combo box means "not imported", so entry n stands for sheet column n -
        // 1. loadFile and mapping() rely on this shift.
        combo->addItem(kNotImported);
        combo->setEnabled(false);
        gridMapping->setCellWidget(i, 1, combo);
        gridMapping->setItem(i, 2, new QTableWidgetItem(c.defaultValue ? *c.defaultValue : QString()));
    }
    gridMapping->setColumnWidth(0, 160);
    gridMapping->setColumnWidth(1, 220);
    gridMapping->resizeRowsToContents();
    // The grid gets the height of its header and all its rows, so the rows fit without scrolling:
    // a header of 25 and three rows of 30 give 25 + 4 + 90 = 119.
    int height = gridMapping->horizontalHeader()->sizeHint().height() + 4;
    for (int i = 0; i < gridMapping->rowCount(); ++i)
        height += gridMapping->rowHeight(i);
    gridMapping->setFixedHeight(height);
    layout->addWidget(gridMapping);

    layout->addWidget(new QLabel(QStringLiteral("文件内容（前 %1 行）：").arg(kPreviewRows), this));
    gridPreview = new QTableWidget(this);
    gridPreview->setObjectName(QStringLiteral("gridPreview"));
    gridPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(gridPreview, 2);

    memSummary = new QPlainTextEdit(this);
    memSummary->setObjectName(QStringLiteral("memSummary"));
    memSummary->setReadOnly(true);
    memSummary->hide();
    layout->addWidget(memSummary, 1);

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setValue(0);
    layout->addWidget(pbProgress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnStart = new QPushButton(QStringLiteral("开始导入(&S)"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("关闭(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnStart);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnBrowse, &QPushButton::clicked, this, [this] { vds::runGuarded(this, [this] { browse(); }); });
    connect(btnStart, &QPushButton::clicked, this, [this] { vds::runGuarded(this, [this] { startImport(); }); });
    // QDialog also calls reject() for Escape and for the window's close button, so these obey the
    // same rule during a run.
    connect(btnCancel, &QPushButton::clicked, this, &TImportDialog::reject);
}

void TImportDialog::reject()
{
    // During a run the button cancels after the chunk being written; the dialog stays until the run has ended.
    if (m_running) {
        // Only a flag is set, because runImport is still on the call stack below this click; its
        // callback reads the flag once the events are handled.
        m_cancel = true;
        return;
    }
    QDialog::reject();
}

void TImportDialog::browse()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择导入文件"), QDir::homePath(),
                                     QStringLiteral("数据文件 (*.csv *.txt *.xls *.xlsx);;所有文件 (*)"));
    if (!path.isEmpty())
        loadFile(path);
}

// On failure it returns false before any member changes, so the sheet, mapping and preview loaded
// earlier stay usable.
bool TImportDialog::loadFile(const QString &path)
{
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<vimport::Sheet> sheet = vimport::readSheet(path, &error);
    // Restored before the message box, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!sheet) {
        vui::Messages::stop(this, QStringLiteral("%1\n%2").arg(QFileInfo(path).fileName(), error), kCaption);
        return false;
    }
    m_sheet = std::move(sheet);
    // An earlier result belongs to the file that has just been replaced.
    m_result.reset();
    lbFile->setText(QStringLiteral("%1（%2 行）").arg(QDir::toNativeSeparators(path)).arg(m_sheet->rows.size()));
    const QList<int> matched = vimport::matchColumns(m_sheet->header, m_columns);
    for (int i = 0; i < m_columns.size(); ++i) {
        auto *combo = static_cast<QComboBox *>(gridMapping->cellWidget(i, 1));
        // Emptied first, since entries left from the previous file would shift the numbering that
        // mapping() depends on.
        combo->clear();
        combo->addItem(kNotImported);
        combo->addItems(m_sheet->header);
        // No match is -1 and selects entry 0; a match with sheet column 2 selects entry 3.
        combo->setCurrentIndex(matched.at(i) + 1);
        // A column with a default value never takes the file's, so its choice stays locked.
        combo->setEnabled(!m_columns.at(i).defaultValue);
    }
    const int columns = int(m_sheet->header.size());
    const int rows = int(qMin<qsizetype>(kPreviewRows, m_sheet->rows.size()));
    gridPreview->clear();
    gridPreview->setColumnCount(columns);
    gridPreview->setRowCount(rows);
    gridPreview->setHorizontalHeaderLabels(m_sheet->header);
    // A row may be shorter than the header; value(c) then gives an empty text where at(c) would be
    // out of range. Cells beyond the header's width are not shown.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            gridPreview->setItem(r, c, new QTableWidgetItem(m_sheet->rows.at(r).value(c)));
    memSummary->hide();
    pbProgress->setValue(0);
    // A file with only a header loads, but leaves nothing to start.
    btnStart->setEnabled(!m_sheet->rows.isEmpty());
    if (btnStart->isEnabled()) {
        btnStart->setDefault(true);
        btnStart->setFocus();
    }
    return true;
}

// Gives for each column its sheet column or -1, read from the combo boxes at each call, so the
// answer follows the user's latest choice.
QList<int> TImportDialog::mapping() const
{
    QList<int> result;
    for (int i = 0; i < m_columns.size(); ++i)
        result << static_cast<QComboBox *>(gridMapping->cellWidget(i, 1))->currentIndex() - 1;
    return result;
}

// Runs one import from start to summary. Pending events are handled during the run, so code
// reached from the dialog's widgets may execute before this method returns.
void TImportDialog::startImport()
{
    if (!m_sheet || m_running || !m_connection)
        return;
    vimport::ImportRequest request;
    request.table = m_target ? m_target->updateTable() : QString();
    // The key is asked for only when mirror will need it. Asking changes the layout of `written`:
    // each row then begins with the key.
    request.keyField = m_target && m_target->isInMemory() ? m_target->keyField() : QString();
    request.columns = m_columns;
    request.mapping = mapping();
    request.now = m_connection->clientNow();
    bool any = false;
    // Only columns taken from the file count; a request made up of default values alone is
    // refused.
    for (int i = 0; i < request.columns.size(); ++i)
        any = any || request.mapping.at(i) >= 0;
    if (!any) {
        vui::Messages::stop(this, QStringLiteral("请至少为一个目标字段选择文件中的列。"), kCaption);
        return;
    }
    m_running = true;
    m_cancel = false;
    // Locked because the callback lets clicks through: loading another file would replace m_sheet
    // while runImport is reading it by reference.
    btnStart->setEnabled(false);
    btnBrowse->setEnabled(false);
    gridMapping->setEnabled(false);
    btnCancel->setText(QStringLiteral("取消(&C)"));
    // The callback's `done` counts rows, so the maximum is the number of data rows.
    pbProgress->setRange(0, int(m_sheet->rows.size()));
    std::optional<vimport::ImportResult> result;
    QString failure;
    try {
        result = vimport::runImport(*m_connection, request, *m_sheet, [this](int done) {
            // Between chunks: nothing of the import is open in the database here.
            pbProgress->setValue(done);
            // Must come before m_cancel is read, so that a click made during the last chunk stops
            // the next one.
            QApplication::processEvents();
            return !m_cancel;
        });
    } catch (const vdb::DbError &e) {
        // `result` stays empty in this case, which is what the test below goes by.
        failure = e.text();
    }
    // btnStart is not enabled again here; loadFile does that, so a second click cannot import the
    // same rows twice.
    m_running = false;
    btnCancel->setText(QStringLiteral("关闭(&C)"));
    btnBrowse->setEnabled(true);
    gridMapping->setEnabled(true);
    if (!result) {
        // Refused before the first row was written.
        vui::Messages::except(this, QStringLiteral("%1\n没有导入任何行。").arg(failure));
        return;
    }
    // Whatever was written is listed, a failed or cancelled run's rows as well.
    pbProgress->setValue(result->cancelled || !result->failure.isEmpty() ? pbProgress->value() : pbProgress->maximum());
    // Called before control returns to the event loop, so the combo boxes still hold the choices
    // the run used; mirror reads them again.
    mirror(*result, request.keyField);
    const QString kept = result->imported > 0
                             ? QStringLiteral("已导入的 %1 行已保存，并已列入列表。").arg(result->imported)
                             : QStringLiteral("没有导入任何行。");
    QStringList lines;
    if (!result->failure.isEmpty())
        lines << QStringLiteral("导入失败：%1").arg(result->failure) << kept;
    lines << QStringLiteral("%1：导入 %2 行，跳过 %3 行。")
                 .arg(!result->failure.isEmpty() ? QStringLiteral("导入中止")
                      : result->cancelled        ? QStringLiteral("导入已取消")
                                                 : QStringLiteral("导入完成"))
                 .arg(result->imported)
                 .arg(result->skipped.size());
    // mid() stops at the end of a shorter list. With 620 skipped rows the count line says 620, 500
    // are listed and a line of dots follows.
    for (const vimport::SkippedRow &s : result->skipped.mid(0, kListedSkips))
        lines << QStringLiteral("第 %1 行：%2").arg(s.line).arg(s.reason);
    if (result->skipped.size() > kListedSkips)
        lines << QStringLiteral("……");
    memSummary->setPlainText(lines.join(QLatin1Char('\n')));
    memSummary->show();
    // Copied before `result` is moved into m_result, after which its text could not be relied on.
    const QString failed = result->failure;
    m_result = std::move(result);
    if (!failed.isEmpty())
        vui::Messages::stop(this, QStringLiteral("导入失败：%1\n%2").arg(failed, kept), kCaption);
}

// Appends each written row to the target so that the list shows it without a reload. A target that
// is absent or not in memory is left alone.
void TImportDialog::mirror(const vimport::ImportResult &result, const QString &keyField)
{
    if (!m_target || !m_target->isInMemory() || result.written.isEmpty())
        return;
    // Must name the same columns, in the same order, as the values in `written`. With columns 0
    // and 3 mapped and a default on 1, this is 0, 1, 3.
    QList<int> written;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).defaultValue || mapping().at(i) >= 0)
            written << i;
    // A field the target lacks keeps its place as a negative index; leaving it out would shift the
    // values after it to the wrong fields.
    QList<int> targetIndex;
    for (int i : written)
        targetIndex << m_target->indexOf(m_columns.at(i).fieldName);
    const int keyIndex = keyField.isEmpty() ? -1 : m_target->indexOf(keyField);
    // Date-times come back as text; a default is the same text in every row, so it is parsed once.
    QString lastText;
    QDateTime lastTime;
    // Turns text into a date-time for date fields only and passes other values through. The last
    // text and its result are kept, so a run of equal texts is parsed once.
    auto shown = [&](int targetField, const QVariant &value) -> QVariant {
        const vds::FieldType type = m_target->fieldDef(targetField).type;
        if ((type != vds::FieldType::DateTime && type != vds::FieldType::Date) || value.typeId() != QMetaType::QString)
            return value;
        const QString text = value.toString();
        if (text != lastText) {
            lastText = text;
            lastTime = vdb::Connection::toDateTime(value);
        }
        return lastTime;
    };
    // Paired with enableControls() on both ways out: the catch block restores the target before
    // passing the exception on.
    m_target->disableControls();
    try {
        for (const QVariantList &row : result.written) {
            m_target->append();
            // `at` is the position of the first column value. In the row key, A, B it is 1, so k =
            // 0 reads A; it moves even if the target has no such key field, because the row still
            // carries the key.
            int at = 0;
            if (!keyField.isEmpty()) {
                if (keyIndex >= 0)
                    m_target->setValue(keyIndex, row.at(0));
                at = 1;
            }
            for (int k = 0; k < targetIndex.size(); ++k)
                if (targetIndex.at(k) >= 0)
                    m_target->setValue(targetIndex.at(k), shown(targetIndex.at(k), row.value(at + k)));
            m_target->post();
        }
    } catch (...) {
        m_target->enableControls();
        throw;
    }
    m_target->enableControls();
}
