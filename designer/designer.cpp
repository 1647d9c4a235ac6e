/*
 * Builds the embedded report designer window and drives its commands, page tabs and file handling.
 * Each command is an action registered by name; its handler edits a copy of the whole report and
 * hands it to the document, or works on the document or canvas directly. The document's changed
 * signal then flows back to refresh the tabs and the enabled state of the commands, so handlers
 * rarely touch the widgets themselves. The canvas holds the current page index and the selection,
 * and handlers read both from there. Because that index points into the document's page list, the
 * order of setting it and changing the report matters throughout.
 */
#include "designer.h"

#include "canvas.h"
#include "document.h"
#include "pagesetup.h"
#include "reportxml.h"

#include "ui/messages.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

// Opens the designer's settings as a per-user INI file on every platform, so on Windows the
// registry is not used. QSettings cannot be copied: returning it by value works only because the
// object is constructed straight in the caller, so keep the constructor call in the return
// statement and do not go through a named local.
QSettings designerSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Caldor"));
}

namespace {

// Title of the message boxes shown for load and save errors and for the question about unsaved
// changes.
const QString kCaption = QStringLiteral("报表设计器");

QSettings settings()
{
    return designerSettings();
}

// The file dialog behind chooseFile unless it is replaced. An empty result means the user
// cancelled, for opening and saving alike.
QString defaultChooser(QWidget *parent, bool forSaving, const QString &folder)
{
    const QString filter = QStringLiteral("报表模板 (*.fr3)");
    if (!forSaving)
        return QFileDialog::getOpenFileName(parent, QStringLiteral("打开报表"), folder, filter);
    QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("保存报表"), folder, filter);
    // Only a name without any suffix is completed: "invoice" becomes "invoice.fr3", while
    // "invoice.v2" already has the suffix "v2" and stays as typed. The test for an empty name
    // keeps a cancelled dialog from turning into a file called ".fr3".
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".fr3");
    return name;
}

} // namespace

// Both choosers are plain function pointers shared by all designers, so a replacement must be a
// function or a lambda without captures, and it stays in force until it is set back.
QString (*TfrxDesigner::chooseFile)(QWidget *, bool, const QString &) = defaultChooser;
QString (*TfrxDesigner::chooseImage)(QWidget *) = [](QWidget *parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("选择图片"), QString(),
                                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.gif)"));
};

// Builds the widgets first, then the commands, and connects the refreshing signals last.
// updateCommands() uses the result of command() without a null check, so it must not run before
// createCommands() has registered the names it asks for.
TfrxDesigner::TfrxDesigner(QWidget *parent)
    : QMainWindow(parent)
    , m_document(new ReportDocument(this))
{
    setObjectName(QStringLiteral("frxDesigner1"));
    // QMainWindow makes itself a top-level window by default; plain widget flags let it sit inside
    // its parent.
    setWindowFlags(Qt::Widget);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pageTabs = new QTabBar(central);
    m_pageTabs->setObjectName(QStringLiteral("PageTabs"));
    m_pageTabs->setShape(QTabBar::RoundedSouth);
    m_scroll = new QScrollArea(central);
    m_scroll->setObjectName(QStringLiteral("DesignScroll"));
    m_canvas = new DesignCanvas(m_document, m_scroll);
    m_scroll->setWidget(m_canvas);
    m_scroll->setBackgroundRole(QPalette::Dark);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_pageTabs);
    setCentralWidget(central);
    // Turns a tab click into a page change. The index is -1 when the bar has no tabs, and an index
    // equal to the canvas page needs no work.
    connect(m_pageTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != m_canvas->pageIndex())
            m_canvas->setPageIndex(index);
    });

    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("FileL"));
    m_modifiedLabel = new QLabel(this);
    m_modifiedLabel->setObjectName(QStringLiteral("ModifiedL"));
    statusBar()->addWidget(m_fileLabel, 1);
    statusBar()->addPermanentWidget(m_modifiedLabel);

    // Empty when no folder was ever stored; templateFolder() then falls back to the default one.
    m_folder = settings().value(QStringLiteral("TemplateDir")).toString();
    createCommands();
    createPanels();
    createToolBars();
    // The one place where a changed document reaches the tabs and commands. Code that moves the
    // canvas to another page after a change has to call updatePageTabs() again itself.
    connect(m_document, &ReportDocument::changed, this, [this] {
        updatePageTabs();
        updateCommands();
    });
    connect(m_canvas, &DesignCanvas::selectionChanged, this, &TfrxDesigner::updateCommands);
    // Whether pasting is possible depends on the clipboard, which other programs can change at any
    // time.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TfrxDesigner::updateCommands);
    connect(m_canvas, &DesignCanvas::editRequested, this, &TfrxDesigner::editSelection);
    // The hint leaves the status bar after 5000 ms, that is five seconds.
    connect(m_canvas, &DesignCanvas::hint, this, [this](const QString &text) { statusBar()->showMessage(text, 5000); });
    updatePageTabs();
    updateCommands();
}

QString TfrxDesigner::defaultTemplateFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velmora/reports"));
}

// Falls back to the default at each call instead of storing it, so m_folder stays empty until a
// folder is really chosen or set.
QString TfrxDesigner::templateFolder() const
{
    return m_folder.isEmpty() ? defaultTemplateFolder() : m_folder;
}

// Holds for this designer object only: unlike openFile() and saveAs(), it does not write the
// folder to the settings.
void TfrxDesigner::setTemplateFolder(const QString &folder)
{
    m_folder = folder;
}

// A standard key the platform's theme leaves without a binding takes the usual one.
static QKeySequence standardKey(QKeySequence::StandardKey key, const QKeySequence &usual)
{
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? usual : bindings.first();
}

// Creates an action and registers it under its name, both for lookup by command() and in m_order,
// which keeps the order of the calls for commandNames(). Names must be unique: a second action
// with the same name would replace the first in the lookup but be listed twice. Qt fires the
// shortcut only once the action has been added to a widget, such as a menu or a tool bar.
QAction *TfrxDesigner::addCommand(const QString &name, const QString &text, const QKeySequence &key, const QIcon &icon)
{
    auto *action = new QAction(icon, text, this);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    m_commands.insert(name, action);
    m_order.append(name);
    return action;
}

// Registers the commands, connects them and applies the stored view options. It needs m_canvas and
// m_document to exist already, since it connects to the document and sets up the canvas on the
// way.
void TfrxDesigner::createCommands()
{
    QStyle *s = style();
    connect(addCommand(QStringLiteral("NewItemCmd"), QStringLiteral("新建(&N)..."), QKeySequence::New,
                       s->standardIcon(QStyle::SP_FileIcon)),
            &QAction::triggered, this, &TfrxDesigner::newItem);
    connect(addCommand(QStringLiteral("NewReportCmd"), QStringLiteral("新建报表(&R)")), &QAction::triggered, this,
            &TfrxDesigner::newReport);
    connect(addCommand(QStringLiteral("NewPageCmd"), QStringLiteral("新建页面(&P)")), &QAction::triggered, this,
            &TfrxDesigner::newPage);
    // Has no handler, and updateCommands() does not touch it, so it stays disabled for good.
    addCommand(QStringLiteral("NewDialogCmd"), QStringLiteral("新建对话框(&D)"))->setEnabled(false);
    connect(addCommand(QStringLiteral("OpenCmd"), QStringLiteral("打开(&O)..."), QKeySequence::Open,
                       s->standardIcon(QStyle::SP_DialogOpenButton)),
            &QAction::triggered, this, &TfrxDesigner::open);
    connect(addCommand(QStringLiteral("SaveCmd"), QStringLiteral("保存(&S)"), QKeySequence::Save,
                       s->standardIcon(QStyle::SP_DialogSaveButton)),
            &QAction::triggered, this, &TfrxDesigner::save);
    connect(addCommand(QStringLiteral("SaveAsCmd"), QStringLiteral("另存为(&A)..."),
                       standardKey(QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S))),
            &QAction::triggered, this, &TfrxDesigner::saveAs);
    connect(addCommand(QStringLiteral("PreviewCmd"), QStringLiteral("预览(&V)"), QKeySequence(Qt::CTRL | Qt::Key_P),
                       s->standardIcon(QStyle::SP_FileDialogContentsView)),
            &QAction::triggered, this, &TfrxDesigner::previewRequested);
    connect(addCommand(QStringLiteral("PageSettingsCmd"), QStringLiteral("页面设置(&U)...")), &QAction::triggered, this,
            &TfrxDesigner::pageSettings);
    connect(addCommand(QStringLiteral("ExitCmd"), QStringLiteral("退出(&X)"),
                       standardKey(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q))),
            &QAction::triggered, this, &TfrxDesigner::exitRequested);

    // Undo and redo go straight to the document; no report is copied here as it is for the other
    // edits.
    connect(addCommand(QStringLiteral("UndoCmd"), QStringLiteral("撤销(&U)"), QKeySequence::Undo,
                       s->standardIcon(QStyle::SP_ArrowBack)),
            &QAction::triggered, m_document, &ReportDocument::undo);
    connect(addCommand(QStringLiteral("RedoCmd"), QStringLiteral("重做(&R)"),
                       standardKey(QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::Key_Y)),
                       s->standardIcon(QStyle::SP_ArrowForward)),
            &QAction::triggered, m_document, &ReportDocument::redo);
    connect(addCommand(QStringLiteral("CutCmd"), QStringLiteral("剪切(&T)"), QKeySequence::Cut), &QAction::triggered,
            this, &TfrxDesigner::cut);
    connect(addCommand(QStringLiteral("CopyCmd"), QStringLiteral("复制(&C)"), QKeySequence::Copy), &QAction::triggered,
            this, &TfrxDesigner::copy);
    connect(addCommand(QStringLiteral("PasteCmd"), QStringLiteral("粘贴(&P)"), QKeySequence::Paste),
            &QAction::triggered, this, &TfrxDesigner::paste);
    connect(addCommand(QStringLiteral("DeleteCmd"), QStringLiteral("删除(&D)"), QKeySequence::Delete,
                       s->standardIcon(QStyle::SP_TrashIcon)),
            &QAction::triggered, this, &TfrxDesigner::deleteSelection);
    connect(addCommand(QStringLiteral("DeletePageCmd"), QStringLiteral("删除页面")), &QAction::triggered, this,
            &TfrxDesigner::deletePage);
    connect(addCommand(QStringLiteral("SelectAllCmd"), QStringLiteral("全选(&A)"), QKeySequence::SelectAll),
            &QAction::triggered, this, &TfrxDesigner::selectAll);
    connect(addCommand(QStringLiteral("GroupCmd"), QStringLiteral("组合(&G)"), QKeySequence(Qt::CTRL | Qt::Key_G)),
            &QAction::triggered, this, &TfrxDesigner::group);
    connect(addCommand(QStringLiteral("UngroupCmd"), QStringLiteral("取消组合(&N)"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)),
            &QAction::triggered, this, &TfrxDesigner::ungroup);
    connect(addCommand(QStringLiteral("EditCmd"), QStringLiteral("编辑(&E)...")), &QAction::triggered, this,
            &TfrxDesigner::editSelection);
    connect(addCommand(QStringLiteral("FindCmd"), QStringLiteral("查找(&F)..."), QKeySequence::Find),
            &QAction::triggered, this, &TfrxDesigner::find);
    connect(addCommand(QStringLiteral("ReplaceCmd"), QStringLiteral("替换(&H)..."), QKeySequence(Qt::CTRL | Qt::Key_H)),
            &QAction::triggered, this, &TfrxDesigner::replace);
    connect(addCommand(QStringLiteral("FindNextCmd"), QStringLiteral("查找下一个(&X)"), QKeySequence::FindNext),
            &QAction::triggered, this, &TfrxDesigner::findNext);
    connect(addCommand(QStringLiteral("BringToFrontCmd"), QStringLiteral("置于顶层(&B)")), &QAction::triggered, this,
            &TfrxDesigner::bringToFront);
    connect(addCommand(QStringLiteral("SendToBackCmd"), QStringLiteral("置于底层(&K)")), &QAction::triggered, this,
            &TfrxDesigner::sendToBack);

    connect(addCommand(QStringLiteral("ReportDataCmd"), QStringLiteral("数据(&D)...")), &QAction::triggered, this,
            [this] {
                // The dialog works on a copy, so cancelling it leaves the document as it was and
                // adds no undo step. Only an accepted dialog passes the copy on. The variables,
                // styles and report options commands below follow the same pattern.
                vreport::Report next = m_document->report();
                if (editDataSets(this, &next.dataSets))
                    change(next);
            });
    connect(addCommand(QStringLiteral("VariablesCmd"), QStringLiteral("变量(&V)...")), &QAction::triggered, this,
            [this] {
                vreport::Report next = m_document->report();
                if (editVariables(this, &next.variables))
                    change(next);
            });
    connect(addCommand(QStringLiteral("ReportStylesCmd"), QStringLiteral("样式(&S)...")), &QAction::triggered, this,
            [this] {
                vreport::Report next = m_document->report();
                if (editStyles(this, &next.styles))
                    change(next);
            });
    connect(addCommand(QStringLiteral("ReportOptionsCmd"), QStringLiteral("报表选项(&O)...")), &QAction::triggered,
            this, [this] {
                vreport::Report next = m_document->report();
                if (editReportOptions(this, &next.options))
                    change(next);
            });

    connect(addCommand(QStringLiteral("HelpContentsCmd"), QStringLiteral("帮助内容(&C)"),
                       standardKey(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1))),
            &QAction::triggered, this, &TfrxDesigner::showHelp);
    auto *rulers = addCommand(QStringLiteral("ShowRulersCmd"), QStringLiteral("标尺(&R)"));
    rulers->setCheckable(true);
    // The stored state is applied before the toggled signal is connected, so starting up does not
    // write the setting back. For the same reason the canvas has to be told explicitly on the next
    // line. The guides toggle below works the same way.
    rulers->setChecked(settings().value(QStringLiteral("ShowRulers"), true).toBool());
    m_canvas->setShowRulers(rulers->isChecked());
    connect(rulers, &QAction::toggled, this, [this](bool on) {
        m_canvas->setShowRulers(on);
        settings().setValue(QStringLiteral("ShowRulers"), on);
    });
    auto *guides = addCommand(QStringLiteral("ShowGuidesCmd"), QStringLiteral("参考线(&G)"));
    guides->setCheckable(true);
    guides->setChecked(settings().value(QStringLiteral("ShowGuides"), true).toBool());
    m_canvas->setShowGuides(guides->isChecked());
    connect(guides, &QAction::toggled, this, [this](bool on) {
        m_canvas->setShowGuides(on);
        settings().setValue(QStringLiteral("ShowGuides"), on);
    });
    connect(addCommand(QStringLiteral("DeleteGuidesCmd"), QStringLiteral("删除参考线(&D)")), &QAction::triggered, this,
            [this] {
                vreport::Report next = m_document->report();
                // Without pages the canvas index points at nothing, and indexing the list below
                // would be out of range.
                if (next.pages.isEmpty())
                    return;
                next.pages[m_canvas->pageIndex()].verticalGuides.clear();
                next.pages[m_canvas->pageIndex()].horizontalGuides.clear();
                change(next);
            });
    // The defaults apply when a key has never been stored: a grid of 2.5 mm, shown and snapped to.
    // From here on the canvas holds the current values, and the options command reads them back
    // from it.
    DesignerOptions options;
    options.gridSize = settings().value(QStringLiteral("GridSize"), 2.5).toDouble();
    options.snapToGrid = settings().value(QStringLiteral("SnapToGrid"), true).toBool();
    options.showGrid = settings().value(QStringLiteral("ShowGrid"), true).toBool();
    m_canvas->setGridSize(options.gridSize);
    m_canvas->setSnapToGrid(options.snapToGrid);
    m_canvas->setShowGrid(options.showGrid);
    connect(addCommand(QStringLiteral("OptionsCmd"), QStringLiteral("选项(&O)...")), &QAction::triggered, this, [this] {
        // Starts from what the canvas uses now, not from the settings file. Canvas and settings
        // are written only after the dialog is accepted, so the two stay in step.
        DesignerOptions options{m_canvas->gridSize(), m_canvas->snapToGrid(), m_canvas->showGrid()};
        if (!editDesignerOptions(this, &options))
            return;
        m_canvas->setGridSize(options.gridSize);
        m_canvas->setSnapToGrid(options.snapToGrid);
        m_canvas->setShowGrid(options.showGrid);
        QSettings s = settings();
        s.setValue(QStringLiteral("GridSize"), options.gridSize);
        s.setValue(QStringLiteral("SnapToGrid"), options.snapToGrid);
        s.setValue(QStringLiteral("ShowGrid"), options.showGrid);
    });
}

// Works out the enabled states and the status bar from scratch out of the document, canvas,
// clipboard and search text. It keeps no state of its own, so it may be called at any time once
// the commands exist, and calling it too often does no harm.
void TfrxDesigner::updateCommands()
{
    const bool modified = m_document->isModified();
    command(QStringLiteral("UndoCmd"))->setEnabled(m_document->canUndo());
    command(QStringLiteral("RedoCmd"))->setEnabled(m_document->canRedo());
    // The last page cannot be deleted; deletePage() checks the same limit again.
    command(QStringLiteral("DeletePageCmd"))->setEnabled(m_document->report().pages.size() > 1);
    const bool objects = !m_canvas->selection().isEmpty();
    for (const char *name : {"CutCmd", "CopyCmd", "GroupCmd", "UngroupCmd", "BringToFrontCmd", "SendToBackCmd"})
        command(QString::fromLatin1(name))->setEnabled(objects);
    // Deleting also works on a selected band, whose index is -1 when there is none; the commands
    // in the loop above need objects.
    command(QStringLiteral("DeleteCmd"))->setEnabled(objects || m_canvas->selectedBand() >= 0);
    // Editing needs exactly one object: with two or more selected the command is off.
    command(QStringLiteral("EditCmd"))->setEnabled(m_canvas->selection().size() == 1);
    command(QStringLiteral("PasteCmd"))->setEnabled(canPaste());
    command(QStringLiteral("FindNextCmd"))->setEnabled(!m_find.text.isEmpty());
    m_modifiedLabel->setText(modified ? QStringLiteral("已修改") : QString());
    m_fileLabel->setText(m_document->fileName().isEmpty() ? QStringLiteral("未命名报表")
                                                          : QDir::toNativeSeparators(m_document->fileName()));
}

// Brings the tab bar in line with the report's pages by position: surplus tabs are dropped from
// the end, existing ones renamed and missing ones added. Going from three pages to two removes the
// third tab and then renames the first two, whichever page was deleted.
void TfrxDesigner::updatePageTabs()
{
    const auto &pages = m_document->report().pages;
    // Adding, removing and selecting tabs makes the bar emit currentChanged, which would switch
    // the canvas to another page halfway through the rebuilding.
    const QSignalBlocker block(m_pageTabs);
    while (m_pageTabs->count() > pages.size())
        m_pageTabs->removeTab(m_pageTabs->count() - 1);
    for (int i = 0; i < pages.size(); ++i) {
        if (i < m_pageTabs->count())
            m_pageTabs->setTabText(i, pages.at(i).name);
        else
            m_pageTabs->addTab(pages.at(i).name);
    }
    m_pageTabs->setCurrentIndex(m_canvas->pageIndex());
}

// Takes the complete new report, not a difference, so callers start from a copy of the current one
// and alter only what they mean to.
void TfrxDesigner::change(const vreport::Report &next)
{
    m_document->change(next);
}

// To be called before anything that replaces the report. An unmodified report passes without a
// question.
bool TfrxDesigner::confirmDiscard()
{
    if (!m_document->isModified())
        return true;
    const QString name =
        m_document->fileName().isEmpty() ? QStringLiteral("未命名报表") : QFileInfo(m_document->fileName()).fileName();
    switch (vui::Messages::show(this, QStringLiteral("报表“%1”已修改，是否保存？").arg(name), kCaption,
                                vui::Icon::Question, vui::Buttons::YesNoCancel)) {
    case vui::Answer::Yes:
        // The caller may go on only if the save succeeded; a failed save or a cancelled file
        // dialog returns false and the changes are kept.
        return save();
    case vui::Answer::No:
        return true;
    // Covers Cancel and any answer other than yes or no, so in doubt nothing is discarded.
    default:
        return false;
    }
}

// Lets the user pick what to create and then runs the matching command. The choice is read as a
// row number, so the order in which the items are added must agree with the comparisons at the
// end.
void TfrxDesigner::newItem()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgNewItem"));
    dialog.setWindowTitle(QStringLiteral("新建"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("ItemList"));
    list->addItem(QStringLiteral("报表"));
    list->addItem(QStringLiteral("页面"));
    // Giving the list as parent also appends the item, here as row 2. Without flags it is greyed
    // out and cannot be selected.
    auto *dialogItem = new QListWidgetItem(QStringLiteral("对话框（不支持）"), list);
    dialogItem->setFlags(Qt::NoItemFlags);
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (list->currentRow() == 0)
        newReport();
    else if (list->currentRow() == 1)
        newPage();
}

void TfrxDesigner::newReport()
{
    if (!confirmDiscard())
        return;
    // The canvas goes to page 0 first, so its index does not point past the end if the new report
    // has fewer pages than the old one.
    m_canvas->setPageIndex(0);
    m_document->newReport();
}

// The question about unsaved changes comes before the file dialog. openFile() does not ask it, so
// other callers must use confirmDiscard() themselves where changes could be lost.
void TfrxDesigner::open()
{
    if (!confirmDiscard())
        return;
    // Creates the folder if needed, so that the dialog can start there even on first use.
    QDir().mkpath(templateFolder());
    const QString name = chooseFile(this, false, templateFolder());
    if (!name.isEmpty())
        openFile(name);
}

bool TfrxDesigner::openFile(const QString &fileName, bool quietWhenMissing)
{
    // The test is for a regular file, so a folder of that name is passed over as well. A file that
    // exists but fails to load is still reported below.
    if (quietWhenMissing && !QFileInfo(fileName).isFile())
        return false;
    QString error;
    if (!m_document->load(fileName, &error)) {
        vui::Messages::stop(this, error, kCaption);
        return false;
    }
    // The index of the previous report may not exist in this one. The tabs are refreshed again
    // afterwards because they may have been updated during loading, while the canvas still had the
    // old index.
    m_canvas->setPageIndex(0);
    updatePageTabs();
    // Remembers the folder of the file, not the file: "/data/a.fr3" gives "/data". This happens
    // only after a successful load, so a failed one does not move the starting folder.
    m_folder = QFileInfo(fileName).absolutePath();
    settings().setValue(QStringLiteral("TemplateDir"), m_folder);
    return true;
}

// Returns true only when the file was written. A report without a file name goes through saveAs(),
// where the user can still cancel.
bool TfrxDesigner::save()
{
    if (m_document->fileName().isEmpty())
        return saveAs();
    QString error;
    if (m_document->save(m_document->fileName(), &error))
        return true;
    vui::Messages::stop(this, error, kCaption);
    return false;
}

bool TfrxDesigner::saveAs()
{
    QDir().mkpath(templateFolder());
    const QString name = chooseFile(this, true, templateFolder());
    // Cancelling counts as not saved, which is what stops confirmDiscard() from letting its caller
    // go on.
    if (name.isEmpty())
        return false;
    QString error;
    if (!m_document->save(name, &error)) {
        vui::Messages::stop(this, error, kCaption);
        return false;
    }
    m_folder = QFileInfo(name).absolutePath();
    settings().setValue(QStringLiteral("TemplateDir"), m_folder);
    return true;
}

// Appends a page with an unused name and shows it.
void TfrxDesigner::newPage()
{
    vreport::Report next = m_document->report();
    // Numbering starts after the page count and goes up until the name is free. With Page1 and
    // Page3 present the count is 2, so Page3 is tried first, found taken, and the new page becomes
    // Page4.
    int n = int(next.pages.size()) + 1;
    QString name;
    do
        name = QStringLiteral("Page%1").arg(n++);
    while (std::any_of(next.pages.cbegin(), next.pages.cend(), [&](const vreport::Page &p) { return p.name == name; }));
    vreport::Page page = vreport::newPage(name);
    if (!next.pages.isEmpty()) { // a new page takes the paper of the one being designed
        const vreport::Page &current = next.pages.at(m_canvas->pageIndex());
        page.paperSize = current.paperSize;
        page.paperWidth = current.paperWidth;
        page.paperHeight = current.paperHeight;
        page.landscape = current.landscape;
    }
    next.pages.append(page);
    change(next);
    // The page exists in the document only after the change, so the canvas moves to it afterwards.
    // The tabs are then refreshed once more to select it.
    m_canvas->setPageIndex(int(next.pages.size()) - 1);
    updatePageTabs();
}

// Removes the page shown on the canvas, unless it is the only one.
void TfrxDesigner::deletePage()
{
    vreport::Report next = m_document->report();
    if (next.pages.size() <= 1)
        return;
    next.pages.removeAt(m_canvas->pageIndex());
    // Done before the change, while the old pages are still there, so the index is valid both
    // before and after it. Deleting the last of three pages leaves two, and min(2, 1) moves to
    // index 1; deleting the first keeps index 0, which then shows the former second page.
    m_canvas->setPageIndex(std::min(m_canvas->pageIndex(), int(next.pages.size()) - 1));
    change(next);
}

void TfrxDesigner::pageSettings()
{
    vreport::Report next = m_document->report();
    if (next.pages.isEmpty())
        return;
    // A reference into the copy, so the dialog's edits land in the report passed to change().
    // Adding or removing pages of the copy while it is in use would invalidate it.
    vreport::Page &page = next.pages[m_canvas->pageIndex()];
    if (editPageSettings(this, &page))
        change(next);
}

void TfrxDesigner::showHelp()
{
    vui::Messages::information(
        this,
        QStringLiteral("在“设计”页上编辑报表：从工具栏放置文本、线条、图形、图片和条码，"
                       "从数据树把字段拖到数据带上。文本中可以写 [数据集.字段]、[变量名]、[Page#] 和 [TotalPages#]。\n"
                       "切换到“预览”页查看排版结果，可以打印、导出 PDF 或图片。"),
        QStringLiteral("帮助"));
}

// The version shown comes from the model's constant, so the text needs no editing when that
// changes.
void TfrxDesigner::about()
{
    vui::Messages::information(this, QStringLiteral("报表设计器\n模板格式版本 %1").arg(vreport::kFormatVersion),
                               QStringLiteral("关于"));
}
