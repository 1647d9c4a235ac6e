/*
 * Builds the main window around two tabs, one with the designer and one with the preview, and a
 * menu whose items stand in for the designer's commands. Edits stay in the designer's document;
 * the preview gets a newly laid out copy whenever its tab is entered, or when a preview is
 * requested while it is already open. Menu items and commands are kept in step by signals in both
 * directions. The start file must be set before the window is first shown, because it is opened
 * then and not later. Closing passes through two questions, and either can stop it.
 */
#include "designmain.h"

#include "canvas.h"
#include "designer.h"
#include "document.h"
#include "layout.h"
#include "preview.h"

#include "ui/messages.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QVBoxLayout>

TfrmDesignMain::TfrmDesignMain(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmDesignMain"));
    setWindowTitle(QStringLiteral("报表设计器"));
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setStyleSheet(QStringLiteral("QTabBar::tab { width: 80px; }"));
    auto *designSheet = new QWidget(m_pages);
    designSheet->setObjectName(QStringLiteral("DesignerSheet"));
    auto *designLayout = new QVBoxLayout(designSheet);
    designLayout->setContentsMargins(0, 0, 0, 0);
    m_designer = new TfrxDesigner(designSheet);
    designLayout->addWidget(m_designer);
    auto *previewSheet = new QWidget(m_pages);
    previewSheet->setObjectName(QStringLiteral("PreviewSheet"));
    auto *previewLayout = new QVBoxLayout(previewSheet);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_preview = new TfrxPreview(previewSheet);
    previewLayout->addWidget(m_preview);
    // The order of the tabs matters: formShow and the preview request address them by number, 0
    // for design and 1 for preview.
    m_pages->addTab(designSheet, QStringLiteral("设计"));
    m_pages->addTab(previewSheet, QStringLiteral("预览"));
    setCentralWidget(m_pages);

    // Connected after both tabs are in place, because adding the first tab already emits
    // currentChanged.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_pages->widget(index)->objectName() == QLatin1String("PreviewSheet"))
            preparePreview();
    });
    connect(m_designer, &TfrxDesigner::previewRequested, this, [this] {
        // Setting the index that is already current emits no signal, so an open preview has to be
        // refreshed directly. Otherwise the tab switch does it through the handler above.
        if (m_pages->currentIndex() == 1)
            preparePreview();
        else
            m_pages->setCurrentIndex(1);
    });
    // Leaving by command goes through close() and so meets the same questions in closeEvent as the
    // window's close button.
    connect(m_designer, &TfrxDesigner::exitRequested, this, &QWidget::close);
    connect(m_preview, &TfrxPreview::pageSetupRequested, this, [this] {
        m_designer->command(QStringLiteral("PageSettingsCmd"))->trigger();
        preparePreview();
    });
    // Must come after the designer is created, since every item looks up its command there.
    bindMenu();
}

QMenu *TfrmDesignMain::addMenu(const char *name, const QString &title)
{
    QMenu *menu = menuBar()->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// A menu item takes its command's caption, picture, shortcut, enabling and action.
QAction *TfrmDesignMain::bind(QMenu *menu, const char *item, const char *command)
{
    QAction *cmd = m_designer->command(QString::fromLatin1(command));
    auto *mi = new QAction(menu);
    mi->setObjectName(QString::fromLatin1(item));
    // An unknown command name yields a disabled item without a caption, so the menu keeps its
    // layout.
    if (!cmd) {
        mi->setEnabled(false);
        menu->addAction(mi);
        return mi;
    }
    // Copies the command's state to the item, at once and again on each change of the command. The
    // shortcut is left out deliberately: copying it here would wipe the item's key as soon as the
    // command's own is cleared.
    auto sync = [mi, cmd] {
        mi->setText(cmd->text());
        mi->setIcon(cmd->icon());
        mi->setEnabled(cmd->isEnabled());
        mi->setCheckable(cmd->isCheckable());
        mi->setChecked(cmd->isChecked());
    };
    sync();
    // The shortcut moves to the menu item, where it is live; the command keeps none, so no key is ambiguous.
    mi->setShortcut(cmd->shortcut());
    cmd->setShortcut({});
    connect(cmd, &QAction::changed, mi, sync);
    // A checkable item has already flipped itself when triggered arrives, so its new state is
    // passed on with setChecked. The command then emits toggled but not triggered, so checkable
    // commands must act on toggled, as addToggle does. The sync that follows finds the item in the
    // same state, and no loop arises.
    connect(mi, &QAction::triggered, cmd, [cmd](bool checked) {
        if (cmd->isCheckable())
            cmd->setChecked(checked);
        else
            cmd->trigger();
    });
    menu->addAction(mi);
    return mi;
}

void TfrmDesignMain::bindMenu()
{
    QMenu *file = addMenu("File1", QStringLiteral("文件(&F)"));
    bind(file, "NewMI", "NewItemCmd");
    bind(file, "NewReportMI", "NewReportCmd");
    bind(file, "NewPageMI", "NewPageCmd");
    bind(file, "NewDialogMI", "NewDialogCmd");
    file->addSeparator();
    bind(file, "OpenMI", "OpenCmd");
    bind(file, "SaveMI", "SaveCmd");
    bind(file, "SaveasMI", "SaveAsCmd");
    file->addSeparator();
    bind(file, "PreviewMI", "PreviewCmd");
    bind(file, "PagesettingsMI", "PageSettingsCmd");
    file->addSeparator();
    QAction *exit = bind(file, "ExitMI", "ExitCmd");
    Q_UNUSED(exit);

    QMenu *edit = addMenu("Edit1", QStringLiteral("编辑(&E)"));
    bind(edit, "UndoMI", "UndoCmd");
    bind(edit, "RedoMI", "RedoCmd");
    edit->addSeparator();
    bind(edit, "CutMI", "CutCmd");
    bind(edit, "CopyMI", "CopyCmd");
    bind(edit, "PasteMI", "PasteCmd");
    bind(edit, "DeleteMI", "DeleteCmd");
    bind(edit, "DeletePageMI", "DeletePageCmd");
    bind(edit, "SelectAllMI", "SelectAllCmd");
    edit->addSeparator();
    bind(edit, "GroupMI", "GroupCmd");
    bind(edit, "UngroupMI", "UngroupCmd");
    bind(edit, "EditMI", "EditCmd");
    edit->addSeparator();
    bind(edit, "FindMI", "FindCmd");
    bind(edit, "ReplaceMI", "ReplaceCmd");
    bind(edit, "FindNextMI", "FindNextCmd");
    edit->addSeparator();
    bind(edit, "BringtoFrontMI", "BringToFrontCmd");
    bind(edit, "SendtoBackMI", "SendToBackCmd");

    QMenu *report = addMenu("Report1", QStringLiteral("报表(&R)"));
    bind(report, "DataMI", "ReportDataCmd");
    bind(report, "VariablesMI", "VariablesCmd");
    bind(report, "StylesMI", "ReportStylesCmd");
    bind(report, "ReportOptionsMI", "ReportOptionsCmd");

    QMenu *view = addMenu("View1", QStringLiteral("视图(&V)"));
    // Unlike bind, this uses the command without a null check, so createToolBars must have
    // registered it by now.
    QMenu *toolbars = view->addMenu(m_designer->command(QStringLiteral("ToolbarsCmd"))->text());
    toolbars->setObjectName(QStringLiteral("ToolbarsMI"));
    toolbars->menuAction()->setObjectName(QStringLiteral("ToolbarsMIAction"));
    bind(toolbars, "StandardMI", "StandardTBCmd");
    bind(toolbars, "TextMI", "TextTBCmd");
    bind(toolbars, "FrameMI", "FrameTBCmd");
    bind(toolbars, "AlignmentPaletteMI", "AlignTBCmd");
    bind(toolbars, "ObjectInspectorMI", "InspectorTBCmd");
    bind(toolbars, "DataTreeMI", "DataTreeTBCmd");
    bind(toolbars, "ReportTreeMI", "ReportTreeTBCmd");
    bind(view, "RulersMI", "ShowRulersCmd");
    bind(view, "GuidesMI", "ShowGuidesCmd");
    bind(view, "DeleteGuidesMI", "DeleteGuidesCmd");
    view->addSeparator();
    bind(view, "OptionsMI", "OptionsCmd");

    QMenu *help = addMenu("Help1", QStringLiteral("帮助(&H)"));
    bind(help, "HelpContentsMI", "HelpContentsCmd");
    auto *about = help->addAction(QStringLiteral("关于(&A).."));
    about->setObjectName(QStringLiteral("AboutFastReportMI"));
    connect(about, &QAction::triggered, m_designer, &TfrxDesigner::about);
}

void TfrmDesignMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Qt sends a show event each time a hidden window is shown again; the flag keeps the start
    // file from being opened anew over the user's work.
    if (!m_shown) {
        m_shown = true;
        formShow();
    }
}

void TfrmDesignMain::formShow()
{
    m_pages->setCurrentIndex(0);
    if (!m_startFile.isEmpty())
        m_designer->openFile(m_startFile, true);
    m_designer->canvas()->setFocus(); // arrows move the selection from the start
}

void TfrmDesignMain::preparePreview()
{
    const vreport::Report &report = m_designer->document()->report();
    const vreport::PreparedReport prepared = vreport::prepareReport(report);
    // The result is handed to the preview even when it carries an error, and the message comes
    // afterwards. An error takes precedence: warnings are shown only when there is none.
    m_preview->setReport(prepared, report.options.name);
    // A report refused or laid out without some picture says why, instead of showing blank pages.
    if (!prepared.error.isEmpty())
        vui::Messages::stop(this, prepared.error, QStringLiteral("报表设计器"));
    else if (!prepared.warnings.isEmpty())
        vui::Messages::warning(this, prepared.warnings.join(QLatin1Char('\n')), QStringLiteral("报表设计器"));
}

void TfrmDesignMain::closeEvent(QCloseEvent *event)
{
    // The second question, about unsaved work, is asked only after a yes to the first, because ||
    // stops at the first true operand. Ignoring the event keeps the window open.
    if (vui::Messages::show(this, QStringLiteral("真的要退出系统吗?"), QStringLiteral("退出"), vui::Icon::Question,
                            vui::Buttons::YesNo) != vui::Answer::Yes ||
        !m_designer->confirmDiscard()) {
        event->ignore();
        return;
    }
    event->accept();
}
