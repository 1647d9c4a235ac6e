/*
 * Gathers the smaller services around the main window: finding the settings file and background
 * picture, exporting a grid, the about box, and the window that lists online users. An export runs
 * from the chooser through exportTarget to either the text writer here or the Harnik library, and
 * ends in one message about the outcome. The user window reads online rows into a data set, shows
 * them in a grid and logs users off by editing those rows. Its commands run through
 * vds::runGuarded, and its export button uses the same ExportGrid.
 */
#include "periphery.h"

#include "appsetup.h"
#include "baseform.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell {

namespace {

const QString kTip = QStringLiteral("提示");
// Larger pictures are refused rather than decoded: a background never needs more.
constexpr int kPictureLimitMb = 256;

// Holds the current chooser in a local static, created on first use and returned by reference so
// that setExportChooser can replace it. A cancelled dialog gives a default choice, whose empty
// file name ExportGrid treats as a failed export.
ExportChooser &chooser()
{
    static ExportChooser c = [](QWidget *owner) {
        QFileDialog dialog(owner, QString(), QString(), exportFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // the export asks itself
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return ExportChoice{};
        // The type is the filter's place in the list counted from 1, so the text filter gives 2. A
        // filter name that is not found gives -1 + 1 = 0, which exportTarget later raises to 1.
        return ExportChoice{dialog.selectedFiles().first(),
                            int(exportFilter().split(QStringLiteral(";;")).indexOf(dialog.selectedNameFilter())) + 1};
    };
    return c;
}

// The grid's own text export: a line per row of the visible columns as the grid shows them, the fields separated by
// "/" with nothing before or after a line. Written under a temporary name and put in place only when complete.
void writeGridText(vgrid::Grid *grid, const QString &target)
{
    // Every failure found here is thrown as DbError, the one type ExportGrid catches around this
    // call.
    vds::DataSet *ds = grid->dataSet();
    if (!ds || !ds->isOpen())
        throw vdb::DbError(QStringLiteral("表格未与数据库表关联！"));
    // The loop below runs to fetchedCount(), so rows not fetched yet would be missing from the
    // file without this.
    ds->fetchAll();
    const QList<vgrid::GridColumn *> columns = grid->visibleColumns();
    QList<int> fields;
    // Looked up once per column rather than once per cell. A negative index marks a column without
    // a field in the data set; its cells are formatted from an empty value as a string.
    for (vgrid::GridColumn *c : columns)
        fields.append(ds->indexOf(c->fieldName()));
    QString text;
    for (int row = 0, rows = ds->fetchedCount(); row < rows; ++row) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            const int f = fields[i];
            const QVariant v = f >= 0 ? ds->valueAt(row, f) : QVariant();
            cells.append(columns[i]
                             ->textFor(v, int(f >= 0 ? ds->fieldDef(f).type : vds::FieldType::String))
                             .replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
        // Cells "A", "" and "C" become the line "A//C", so an empty cell still keeps its place.
        text += cells.join(QLatin1Char('/')) + QLatin1Char('\n');
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw vdb::DbError(QStringLiteral("无法创建文件：%1").arg(file.errorString()));
    const QByteArray bytes = text.toUtf8();
    // Only commit() puts the file under its final name. A short write throws before that, and the
    // unfinished temporary file is discarded with the QSaveFile.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw vdb::DbError(QStringLiteral("写入文件失败：%1").arg(file.errorString()));
}

} // namespace

// ---- INI file and background --------------------------------------------------------------------------------------

QString iniFileName(const QString &programFile, bool programFolderWritable)
{
    // Only the last suffix is cut off: "scan.v2.exe" gives "scan.v2.Ini". Whether the program's
    // folder can be written is the caller's finding; nothing is tested here.
    const QFileInfo program(programFile);
    const QString name = program.completeBaseName() + QStringLiteral(".Ini");
    if (programFolderWritable)
        return program.absoluteDir().filePath(name);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(name);
}

QString backgroundFile(const QString &iniFile, const QString &programFile)
{
    QSettings ini(iniFile, QSettings::IniFormat);
    QString file = ini.value(QStringLiteral("Background/File")).toString();
    const QFileInfo program(programFile);
    // A missing or empty entry gets the program's name with .jpg, and that default is stored in
    // the settings file. For /opt/app/scan the entry becomes "scan.jpg" and the result
    // /opt/app/scan.jpg.
    if (file.isEmpty()) {
        file = program.completeBaseName() + QStringLiteral(".jpg");
        ini.setValue(QStringLiteral("Background/File"), file);
        ini.sync();
    }
    // Found beside the program, never in whatever folder the program was started from.
    return QDir::isAbsolutePath(file) ? file : program.absoluteDir().filePath(file);
}

// The caller's picture is assigned only on Loaded; with the other results it keeps what it held.
PictureStatus loadPicture(const QString &file, QImage *picture)
{
    if (!QFileInfo(file).isFile())
        return PictureStatus::Missing;
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Decided by the suffix before any decoding, so metafiles get a status of their own instead of
    // counting as unreadable.
    if (suffix == QLatin1String("wmf") || suffix == QLatin1String("emf"))
        return PictureStatus::Metafile;
    // The limit is static in QImageReader, so it also holds for later image reads elsewhere in the
    // program. At 4 bytes a pixel, 256 MB is a picture of 8192 by 8192.
    QImageReader::setAllocationLimit(kPictureLimitMb);
    QImageReader reader(file);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return PictureStatus::Unreadable;
    *picture = image;
    return PictureStatus::Loaded;
}

// ---- grid export ------------------------------------------------------------------------------------------------

QString exportFilter()
{
    // Excel files are written as XLSX, so that is the extension they get.
    return QStringLiteral("Microsoft Excel文件(*.xlsx);;文本文件(*.txt);;网页文件(*.html);;XML文件(*.xml)");
}

// Adds an extension only where the name has none: "list" with type 2 becomes "list.txt", while
// "list.csv" stays as typed whatever the type. Types outside 1 to 4 are moved to the nearest end,
// so 0 gives ".xlsx". An empty name stays empty, which tells ExportGrid that nothing was chosen.
QString exportTarget(const QString &chosen, int type)
{
    static const char *const extensions[] = {".xlsx", ".txt", ".html", ".xml"};
    if (chosen.isEmpty())
        return {};
    if (!QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    return chosen + QLatin1String(extensions[qBound(1, type, 4) - 1]);
}

// The replacement serves every later ExportGrid call, from whichever window it comes.
void setExportChooser(ExportChooser c)
{
    chooser() = std::move(c);
}

// Returns true only when the export reported success and the file is there. Each way out,
// cancelling included, has shown the user a message, so callers need not add one.
bool ExportGrid(QWidget *owner, vgrid::Grid *grid)
{
    const ExportChoice choice = chooser()(owner);
    const QString target = exportTarget(choice.fileName, choice.type);
    if (target.isEmpty()) {
        vui::Messages::stop(owner, QStringLiteral("记录导出失败!"), kTip);
        return false;
    }
    // Asked about the completed name, which the file dialog never saw: a typed "list" may have
    // become "list.txt".
    if (QFileInfo::exists(target)) {
        if (vui::Messages::show(owner, QStringLiteral("文件已经存在，是否覆盖？"), QStringLiteral("保存"),
                                vui::Icon::Question, vui::Buttons::YesNo) != vui::Answer::Yes) {
            vui::Messages::stop(owner, QStringLiteral("记录导出失败!"), kTip);
            return false;
        }
        // The old file has to go first, or the existence check after the export could take it for
        // the new one.
        if (!QFile::remove(target)) {
            vui::Messages::stop(owner, QStringLiteral("原文件删除失败!"), kTip);
            return false;
        }
    }
    QString error;
    bool exported = false;
    if (choice.type == 2) {
        // Text is the grid's own export; the other types are Harnik's.
        try {
            writeGridText(grid, target);
            exported = true;
        } catch (const vdb::DbError &e) {
            error = e.text();
        }
    } else {
        QLibrary harnik(LibraryPath(QStringLiteral("Harnik")));
        // Set before load(), as later hints have no effect on a loaded library. It keeps the
        // library in memory for the rest of the run.
        harnik.setLoadHints(QLibrary::PreventUnloadHint);
        auto exportFile = harnik.load()
                              ? reinterpret_cast<DlldxDBGridExportFileFn>(harnik.resolve("DlldxDBGridExportFile"))
                              : nullptr;
        // Null both when the library cannot be loaded and when it lacks the export; the user gets
        // the same message for either.
        if (!exportFile) {
            vui::Messages::libraryLoadFailed(owner);
            return false;
        }
        // Clamped like the extension in exportTarget, so a type of 0 is written as type 1 under an
        // .xlsx name. Type 2 has already been handled above.
        exported = exportFile(grid, &target, qBound(1, choice.type, 4), &error);
    }
    // The exporter's word alone is not enough; the file must also exist under the target name.
    const bool written = exported && QFileInfo::exists(target);
    if (written)
        vui::Messages::information(owner, QStringLiteral("记录导出成功!"), kTip);
    else
        vui::Messages::stop(
            owner, error.isEmpty() ? QStringLiteral("记录导出失败!") : error + QStringLiteral("\n记录导出失败!"), kTip);
    return written;
}

// ---- about box ----------------------------------------------------------------------------------------------------

const QString TfrmAbout::kVersion = QStringLiteral("5.5.916");

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    auto *title = new QLabel(QStringLiteral("Velmora"), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    title->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; font-size: 28pt;"));
    title->setAlignment(Qt::AlignCenter);
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(programIcon().pixmap(128, 128));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(320, 160);
    auto *info = new QGroupBox(QStringLiteral("软件信息"), this);
    info->setObjectName(QStringLiteral("GroupBox1"));
    auto *version = new QLabel(QStringLiteral("版本号:  ") + kVersion, info);
    version->setObjectName(QStringLiteral("lbVersion"));
    (new QVBoxLayout(info))->addWidget(version);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(picture, 1);
    layout->addWidget(info);
    // The child widgets receive their own mouse events, so the dialog watches them through
    // eventFilter to close on a click there too.
    for (QWidget *w : {static_cast<QWidget *>(picture), static_cast<QWidget *>(info), static_cast<QWidget *>(version)})
        w->installEventFilter(this);
    // Must come before the move, which centres by the current size. On a 1920 by 1040 area
    // starting at 0,0 a box of 400 by 300 lands at 760,370.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Any key that reaches the dialog closes it as accepted. The base class is not called, so Escape
// does not reject.
void TfrmAbout::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    accept();
}

// The press already closes the box, and returning true keeps the event from the clicked widget.
// Other events take the normal path.
bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- online users -------------------------------------------------------------------------------------------------

TfrmUserStatus::TfrmUserStatus(vdb::Connection *connection, QWidget *parent)
    : QWidget(parent)
    , m_connection(connection)
{
    setObjectName(QStringLiteral("frmUserStatus"));
    setWindowTitle(QStringLiteral("用户使用状况"));
    // Closing destroys the window, by the exit button as well, so a pointer kept to it elsewhere
    // must not outlive the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto button = [&](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    TBDeleteAll = button("TBDeleteAll", QStringLiteral("全部注销"), QStyle::SP_DialogDiscardButton);
    TBDel = button("TBDel", QStringLiteral("注销"), QStyle::SP_DialogCancelButton);
    TBExport = button("TBExport", QStringLiteral("导出"), QStyle::SP_DialogSaveButton);
    TBPrint = button("TBPrint", QStringLiteral("打印"), QStyle::SP_FileIcon);
    TBPrint->setEnabled(false); // no printing here
    TBRefresh = button("TBRefresh", QStringLiteral("刷新"), QStyle::SP_BrowserReload);
    TBExit = button("TBExit", QStringLiteral("退出"), QStyle::SP_DialogCloseButton);

    Aq_UserStatus = new vds::DataSet(this);
    Aq_UserStatus->setObjectName(QStringLiteral("Aq_UserStatus"));
    Aq_UserStatus->setConnection(connection);
    Aq_UserStatus->setSql(QStringLiteral("SELECT Autoid, EmployName, LoginId, Online, LoginTime, UpdateTime "
                                         "FROM ScanUser WHERE Online = 1 ORDER BY Autoid"));
    // Names the table and key under which edited rows are written back. Autoid is selected for
    // this purpose and has no column in the grid.
    Aq_UserStatus->setUpdateTable(QStringLiteral("ScanUser"), QStringLiteral("Autoid"));
    const struct
    {
        const char *field;
        vds::FieldType type;
        const char *caption;
    } fields[] = {{"EmployName", vds::FieldType::String, "员工姓名"},
                  {"LoginId", vds::FieldType::String, "登录账号"},
                  {"Online", vds::FieldType::Boolean, "在线"},
                  {"LoginTime", vds::FieldType::DateTime, "登录时间"},
                  {"UpdateTime", vds::FieldType::DateTime, "最后更新时间"}};
    // The captions are Chinese in UTF-8 and need fromUtf8; the field names are plain ASCII, for
    // which fromLatin1 is enough.
    for (const auto &f : fields) {
        Aq_UserStatus->addField(QString::fromLatin1(f.field), f.type);
        Aq_UserStatus->setFieldCaption(QString::fromLatin1(f.field), QString::fromUtf8(f.caption));
    }

    dxDBGrid1 = new vgrid::Grid(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    // The cells cannot be typed into; rows change only through the log-off commands.
    dxDBGrid1->setEditable(false);
    dxDBGrid1->addColumn(QStringLiteral("col_EmployName"), QStringLiteral("EmployName"), QStringLiteral("员工姓名"),
                         120);
    dxDBGrid1->addColumn(QStringLiteral("col_LoginID"), QStringLiteral("LoginId"), QStringLiteral("登录账号"), 120);
    auto *online =
        dxDBGrid1->addColumn(QStringLiteral("col_Online"), QStringLiteral("Online"), QStringLiteral("在线"), 60);
    online->setKind(vgrid::ColumnKind::Check);
    dxDBGrid1->addColumn(QStringLiteral("col_LoginTime"), QStringLiteral("LoginTime"), QStringLiteral("登录时间"), 150);
    dxDBGrid1->addColumn(QStringLiteral("col_UpdateTime"), QStringLiteral("UpdateTime"), QStringLiteral("最后更新时间"),
                         150);
    // Windows colour values hold blue in the high byte, so 0xFF0000 is blue rather than red, and
    // 0x00FF00 is green.
    dxDBGrid1->setSelectionColors(vgrid::fromWinColor(0x00FF00), vgrid::fromWinColor(0xFF0000));
    dxDBGrid1->setDataSet(Aq_UserStatus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(dxDBGrid1, 1);

    // Turns a member function into a slot that runs it under runGuarded. The inner lambda copies
    // fn, because this call has long returned when a button is clicked.
    auto guarded = [this](void (TfrmUserStatus::*fn)()) {
        return [this, fn] { vds::runGuarded(this, [&] { (this->*fn)(); }); };
    };
    connect(TBDel, &QToolButton::clicked, this, guarded(&TfrmUserStatus::logOffCurrent));
    connect(TBDeleteAll, &QToolButton::clicked, this, guarded(&TfrmUserStatus::logOffAll));
    connect(TBRefresh, &QToolButton::clicked, this, guarded(&TfrmUserStatus::refresh));
    connect(TBExport, &QToolButton::clicked, this,
            [this] { vds::runGuarded(this, [this] { ExportGrid(this, dxDBGrid1); }); });
    connect(TBExit, &QToolButton::clicked, this, &QWidget::close);

    // The first load, under the same guard as the buttons, once the data set and grid are
    // connected.
    vds::runGuarded(this, [this] { refresh(); });
}

void TfrmUserStatus::refresh()
{
    // The open branch serves the first load, and also a later try when that first load failed.
    if (Aq_UserStatus->isOpen())
        Aq_UserStatus->requery();
    else
        Aq_UserStatus->open();
}

// Changes the row the data set stands on, so callers position it first. Online becomes false and
// LoginTime empty, while UpdateTime keeps its value.
void TfrmUserStatus::markRowOffline()
{
    Aq_UserStatus->edit();
    try {
        Aq_UserStatus->setValue(QStringLiteral("Online"), false);
        Aq_UserStatus->setValue(QStringLiteral("LoginTime"), QVariant());
        Aq_UserStatus->post();
    } catch (...) {
        // A change that cannot be stored (the row is gone) is dropped, or every later command would try it again
        // before its own work and fail the same way.
        Aq_UserStatus->cancel();
        // Passed on so that logOffAll stops before its commit and the guard around the command
        // learns of the failure.
        throw;
    }
}

void TfrmUserStatus::logOffCurrent()
{
    if (!Aq_UserStatus->isOpen() || Aq_UserStatus->isEmpty())
        return;
    // No requery follows: the list selects rows with Online = 1, so the next refresh is what drops
    // this one.
    markRowOffline();
}

// Logs off the listed rows within one transaction, so a failure at any row is meant to undo those
// before it. Does nothing on a closed or empty list or without a connection.
void TfrmUserStatus::logOffAll()
{
    if (!Aq_UserStatus->isOpen() || Aq_UserStatus->isEmpty() || !m_connection)
        return;
    const int current = Aq_UserStatus->recNo();
    const int count = Aq_UserStatus->fetchedCount();
    // Keeps the grid from following each step of the loop. Both the normal and the failing path
    // have to switch it on again.
    Aq_UserStatus->disableControls();
    try {
        // Declared inside the try block, so on an exception it is destroyed before the handler
        // runs and the refresh there reads the rows after the transaction has ended.
        vdb::Transaction t(*m_connection);
        // Goes by position, from 0 to 2 for three rows. This relies on posted rows keeping their
        // place, as a requery inside the loop would drop them and shift the rest.
        for (int pos = 0; pos < count; ++pos) {
            Aq_UserStatus->moveTo(pos);
            markRowOffline();
        }
        t.commit();
    } catch (...) {
        // The rows show what the database holds again.
        Aq_UserStatus->enableControls();
        refresh();
        // The guard around the command takes over from here, and the log entry below is skipped.
        throw;
    }
    Aq_UserStatus->moveTo(current);
    Aq_UserStatus->enableControls();
    // Written only after the commit, with the number of rows and the server's time.
    WriteSysLog(QStringLiteral("用户使用状况"), QStringLiteral("全部注销"), QStringLiteral("%1 个用户").arg(count),
                m_connection->serverTime());
}

} // namespace shell
