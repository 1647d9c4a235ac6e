/*
 * Runs the main window: it builds actions, menus, tool bar and status bar from the shell tables,
 * opens modules from shared libraries, and carries the program through to its end. Actions have to
 * be created first, because menu items and tool buttons look them up by name. Work that needs the
 * login or the connection waits for the first show. A one-second timer drives the clock and renews
 * the online mark. Both ways of closing meet in m_terminating, which tells closeEvent that the
 * questions have already been dealt with.
 */
#include "scanmain.h"

#include "accountguard.h"
#include "dm.h"
#include "entryshapes.h"
#include "localstore.h"
#include "moduleframe.h"
#include "onlinestatus.h"
#include "periphery.h"
#include "projectfun.h"
#include "publicvar.h"
#include "reconnect.h"
#include "showexist.h"

#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "grid/treelist.h"
#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

QIcon iconOf(const QWidget *w, const char *name)
{
    static const QHash<QByteArray, QStyle::StandardPixmap> icons = {
        {"Order_Input", QStyle::SP_FileDialogNewFolder},
        {"tbBarcodePrint", QStyle::SP_DialogSaveButton},
        {"Data_Product", QStyle::SP_FileIcon},
        {"Data_Carton", QStyle::SP_DialogSaveButton},
        {"Data_Packing", QStyle::SP_DialogOpenButton},
        {"Data_Pallet", QStyle::SP_FileDialogListView},
        {"Data_QualityControl", QStyle::SP_DialogApplyButton},
        {"Warehouse_In", QStyle::SP_ArrowDown},
        {"Warehouse_Out", QStyle::SP_ArrowUp},
        {"RPT_ProductInfo", QStyle::SP_FileDialogContentsView},
        {"tbUpdate", QStyle::SP_BrowserReload},
        {"tbMyDefine", QStyle::SP_FileDialogDetailedView},
        {"Exit", QStyle::SP_DialogCloseButton},
        {"actAbout", QStyle::SP_MessageBoxInformation},
        {"actHelp", QStyle::SP_DialogHelpButton},
    };
    // A name missing from the table gives a null icon, so the button or menu item shows its
    // caption alone.
    const auto it = icons.constFind(QByteArray(name));
    return it == icons.cend() ? QIcon() : w->style()->standardIcon(it.value());
}

} // namespace

TfrmScanMain::TfrmScanMain(QWidget *parent)
    : QMainWindow(parent)
    , m_mdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("frmScanMain"));
    setWindowTitle(QStringLiteral("Velmora"));
    resize(1098, 608);
    m_mdiArea->setObjectName(QStringLiteral("mdiArea"));
    // The MDI area never shows scroll bars.
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCentralWidget(m_mdiArea);
    // Modules and window helpers receive this context by address, so it has to be filled before a
    // command can run and must live as long as their windows.
    m_host.mainWindow = this;
    m_host.mdiArea = m_mdiArea;

    createActions();
    createMenus();
    createToolBar();
    createStatusBar();

    ZorlinDB1 = new shell::TZorlinDB(this);
    ZorlinDB1->setObjectName(QStringLiteral("ZorlinDB1"));
    ZorlinDB1->ZipLevel = shell::TZipLevel::None;

    OnlineTickCount = 0;
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { vds::runGuarded(this, [this] { Timer1Timer(); }); });
    Timer1->start();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *background = PopupMenu1->addAction(QStringLiteral("背景"));
    background->setObjectName(QStringLiteral("miBackground"));
    connect(background, &QAction::triggered, this, [this] { vds::runGuarded(this, [this] { chooseBackground(); }); });
    // The menu belongs to the workspace, where the picture is.
    m_mdiArea->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mdiArea, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Only the bare workspace offers the menu: childAt gives the viewport or null there, but a
        // sub-window or something inside it when the click lands on a module.
        if (!m_mdiArea->childAt(at) || m_mdiArea->childAt(at) == m_mdiArea->viewport())
            PopupMenu1->popup(m_mdiArea->mapToGlobal(at));
    });
    m_mdiArea->installEventFilter(this);
    showBackground();

    // Tab inside an MDI child moves to the child's next control, also out of a grid.
    qApp->installEventFilter(this);
}

TfrmScanMain::~TfrmScanMain()
{
    // The application-wide filter goes first, so events sent while the child widgets are torn down
    // no longer pass through it.
    qApp->removeEventFilter(this);
}

void TfrmScanMain::createActions()
{
    for (const shell::ActionSpec &def : shell::actionTable()) {
        auto *a = new QAction(def.text(), this);
        a->setObjectName(def.objectName());
        a->setIcon(iconOf(this, def.name));
        // The lambda keeps a reference to the table row itself, so actionTable() has to return
        // storage that outlives this window.
        connect(a, &QAction::triggered, this, [this, &def] { vds::runGuarded(this, [&] { runAction(def); }); });
        m_actions.append(a);
        // Keys are stored in upper case and action() converts its argument the same way, which
        // makes the lookup independent of case.
        m_actionByName.insert(def.objectName().toUpper(), a);
    }
}

void TfrmScanMain::createMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    for (const shell::MenuSpec &menuSpec : shell::menuTable()) {
        QMenu *menu = MainMenu1->addMenu(QString::fromUtf8(menuSpec.caption));
        menu->setObjectName(QString::fromLatin1(menuSpec.objectName));
        for (const shell::MenuItemSpec &item : menuSpec.items) {
            if (!item.action) {
                menu->addSeparator();
                continue;
            }
            // An action named in the menu table must also exist in the action table; Q_ASSERT
            // checks this in debug builds only.
            QAction *a = action(QString::fromLatin1(item.action));
            Q_ASSERT(a);
            if (!item.caption) {
                menu->addAction(a);
                continue;
            }
            // The item shows its own caption; it follows its action's state and runs it.
            auto *proxy = new QAction(QString::fromUtf8(item.caption), menu);
            proxy->setObjectName(QStringLiteral("mi") + a->objectName());
            proxy->setIcon(a->icon());
            proxy->setEnabled(a->isEnabled());
            // The state flows one way, from the action to its proxy. Disabling the proxy alone
            // would leave the action usable from the tool bar.
            connect(a, &QAction::enabledChanged, proxy, &QAction::setEnabled);
            connect(proxy, &QAction::triggered, a, &QAction::trigger);
            menu->addAction(proxy);
            // DisableMenuLeaves consults this list to leave proxies alone, since their enabled
            // state has to keep coming from their action.
            m_menuProxies.append(proxy);
        }
    }
}

void TfrmScanMain::createToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    // QMainWindow offers this action in its own context menu; disabled there, it cannot be used to
    // hide the whole bar.
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->setIconSize(QSize(32, 32));

    PMToolBar = new QMenu(this);
    PMToolBar->setObjectName(QStringLiteral("PMToolBar"));

    for (const shell::ToolButtonSpec &def : shell::toolBarTable()) {
        if (!def.objectName) {
            ToolBar1->addSeparator();
            continue;
        }
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(def.objectName));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFixedSize(79, 52);
        b->setIconSize(QSize(32, 32));
        // Qt shows and hides a widget in a tool bar through the action returned here, not through
        // the widget's own visibility. That is why m_toolActions keeps this action rather than the
        // button.
        QAction *inBar = ToolBar1->addWidget(b);
        inBar->setObjectName(b->objectName() + QStringLiteral("Item"));
        // The tool bar enables a button it shows again by the state of its own action for it: that follows the
        // button's action (so showing a button never opens what the rights pass shut).
        if (def.action) {
            QAction *a = action(QString::fromLatin1(def.action));
            b->setDefaultAction(a);
            connect(a, &QAction::enabledChanged, inBar, &QAction::setEnabled);
        } else {
            b->setText(QString::fromUtf8(def.caption));
            b->setIcon(iconOf(this, def.objectName));
            inBar->setEnabled(def.enabled);
        }
        inBar->setVisible(def.visible);
        m_toolActions.insert(b->objectName(), inBar);
    }

    QToolButton *update = toolButton(QStringLiteral("tbUpdate"));
    connect(update, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbUpdateClick(); }); });
    QToolButton *myDefine = toolButton(QStringLiteral("tbMyDefine"));
    myDefine->setMenu(PMToolBar);
    myDefine->setPopupMode(QToolButton::InstantPopup);

    // Not stored: every start begins with these states.
    for (const shell::ToolBarItemSpec &item : shell::toolBarMenuTable()) {
        if (!item.caption) {
            PMToolBar->addSeparator();
            continue;
        }
        QAction *check = PMToolBar->addAction(QString::fromUtf8(item.caption));
        check->setObjectName(QStringLiteral("pm") + QString::fromLatin1(item.button));
        check->setCheckable(true);
        check->setChecked(item.checked);
        QAction *target = m_toolActions.value(QString::fromLatin1(item.button));
        // Connected after setChecked, so the initial tick changes nothing. The button's first
        // visibility comes from the tool bar table, and the two tables have to agree. The button
        // name must be present in m_toolActions, or target is null.
        connect(check, &QAction::toggled, target, &QAction::setVisible);
    }
}

void TfrmScanMain::createStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    auto panel = [this](const char *name) {
        auto *label = new QLabel(StatusBar1);
        label->setObjectName(QString::fromLatin1(name));
        label->setFixedWidth(200);
        StatusBar1->addWidget(label);
        return label;
    };
    StatusPanel0 = panel("StatusPanel0");
    StatusPanel1 = panel("StatusPanel1");
    StatusPanel2 = panel("StatusPanel2");
    // The third panel is wider and red because it carries the reconnect message, and it is empty
    // while the connection works.
    StatusPanel2->setFixedWidth(320);
    StatusPanel2->setStyleSheet(QStringLiteral("color: red;"));
}

QAction *TfrmScanMain::action(const QString &name) const
{
    return m_actionByName.value(name.toUpper(), nullptr);
}

QToolButton *TfrmScanMain::toolButton(const QString &name) const
{
    // Searching direct children only relies on createToolBar giving each button ToolBar1 as its
    // parent.
    return ToolBar1->findChild<QToolButton *>(name, Qt::FindDirectChildrenOnly);
}

QAction *TfrmScanMain::toolButtonAction(const QString &name) const
{
    // Unlike action(), this lookup is case-sensitive: the name has to be spelled as in the tool
    // bar table.
    return m_toolActions.value(name, nullptr);
}

// Null as long as there is no data module, so a caller that uses the result itself has to test it
// first.
vdb::Connection *TfrmScanMain::connection() const
{
    return frmScanDM ? frmScanDM->ADODBCnn : nullptr;
}

void TfrmScanMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window can receive several show events, for example after being hidden. The flag is set
    // before FormShow runs, so start-up is neither repeated after a failure nor entered again
    // while one of its messages is open.
    if (m_shown)
        return;
    m_shown = true;
    vds::runGuarded(this, [this] { FormShow(); });
}

// Needs a filled LoginRecord, because the account guard, the rights pass and the online mark all
// use its user id. A step that throws skips those after it; the rights pass therefore stands
// before the picture, the online mark and the tables.
void TfrmScanMain::FormShow()
{
    if (vdb::Connection *cnn = connection(); cnn && !m_reconnector) {
        auto *reconnector = new shell::Reconnector(cnn, this);
        reconnector->setObjectName(QStringLiteral("Reconnector"));
        connect(reconnector, &shell::Reconnector::statusChanged, StatusPanel2, &QLabel::setText);
        m_reconnector = reconnector;
        // The account is checked in each change's own transaction; the refusal reaches this window from the event
        // loop, once the refused change has ended.
        QPointer<TfrmScanMain> self(this);
        shell::guardAccount(cnn, LoginRecord.UserId, [self](const QString &why) {
            if (self)
                QMetaObject::invokeMethod(
                    self,
                    [self, why] {
                        // Tested again here, because the window may have gone between the refusal
                        // and the delivery of the queued call.
                        if (self)
                            self->AccountRefused(why);
                    },
                    Qt::QueuedConnection);
        });
    }
    ApplyActionRights();
    LoadBackground();
    UpdateOnlineStatus(true, true);
    if (frmScanDM && frmScanDM->ADODBCnn)
        frmScanDM->openTables();
    StatusPanel0->setText(QStringLiteral("用户 : ") + LoginRecordName());
}

void TfrmScanMain::UpdateOnlineStatus(bool setLoginTime, bool online)
{
    vdb::Connection *cnn = connection();
    if (!cnn || !cnn->isOpen())
        return;
    shell::updateOnlineStatus(cnn, LoginRecord.UserId, setLoginTime, online);
    // Reached only when the update did not throw. After a failed refresh the counter stays at or
    // above its limit, so Timer1Timer tries again on the next tick.
    OnlineTickCount = 0;
}

shell::RightsPass TfrmScanMain::ApplyActionRights()
{
    return shell::ApplyActionRights(m_actions, LoginRecordName(), LoginRecord.UserId, connection(),
                                    LibraryPath(QStringLiteral("Wolmar")), [this] { DisableMenuLeaves(); });
}

// Greys out the menu entries that are neither table actions nor proxies of them. It goes down only
// into submenus that are visible and enabled, and it never disables an entry that holds a submenu.
void TfrmScanMain::DisableMenuLeaves()
{
    // A std::function rather than a plain lambda, because the walk has to call itself for
    // submenus.
    std::function<void(QMenu *)> walk = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (QMenu *sub = a->menu()) {
                if (a->isVisible() && a->isEnabled())
                    walk(sub);
                continue;
            }
            if (!m_actions.contains(a) && !m_menuProxies.contains(a))
                a->setEnabled(false);
        }
    };
    for (QAction *top : MainMenu1->actions())
        if (QMenu *menu = top->menu(); menu && top->isVisible() && top->isEnabled())
            walk(menu);
}

bool TfrmScanMain::ShowExistForm(const QString &formName)
{
    return vframe::ShowExistForm(&m_host, formName);
}

// Commands that open a window first try ShowExistForm with the guard name. Only when it finds none
// is a new window made, and for the about box only then is the opening logged.
void TfrmScanMain::runAction(const shell::ActionSpec &def)
{
    switch (def.command) {
    case shell::Command::Library:
        OpenModule(def);
        break;
    case shell::Command::Nothing:
        break;
    case shell::Command::ReportDesigner:
        StartReportDesigner();
        break;
    case shell::Command::UserStatus:
        if (!ShowExistForm(def.guardName()))
            ShowUserStatusWindow();
        break;
    case shell::Command::Exit:
        ExitClick();
        break;
    case shell::Command::Update:
        vui::Messages::show(this, QStringLiteral("连接服务器失败！"), QStringLiteral("Velmora"), vui::Icon::Stop);
        break;
    case shell::Command::About:
        if (!ShowExistForm(def.guardName())) {
            WriteSysLog(QStringLiteral("关于"), QStringLiteral("打开！"), QString(), QDateTime::currentDateTime());
            ShowAboutBox();
        }
        break;
    }
}

// Opens the module behind an action, or brings its window forward when one is already open. Every
// failure before the call has its own early return, so Called and Raised are the only results that
// mean the entry was run.
TfrmScanMain::Launch TfrmScanMain::OpenModule(const shell::ActionSpec &def)
{
    if (ShowExistForm(def.guardName()))
        return Launch::FoundOpen;

    const QString path = LibraryPath(QString::fromLatin1(def.library));
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    QString error;
    // Libraries stay loaded for the rest of the run: a window of theirs may outlive any call, also one that threw.
    QFunctionPointer fn = vframe::resolveLibraryEntry(path, def.entry, &status, &error);
    // Tested before the null entry, so that the user is told whether the library itself or only
    // the function in it is missing.
    if (status == vframe::EntryStatus::LibraryMissing) {
        vui::Messages::libraryLoadFailed(this);
        return Launch::LibraryMissing;
    }
    if (!fn) {
        vui::Messages::information(this,
                                   QStringLiteral("调用动态库失败！%1 中没有 %2。")
                                       .arg(QFileInfo(path).fileName(), QString::fromLatin1(def.entry)),
                                   QStringLiteral("提示"));
        return Launch::EntryMissing;
    }

    vui::HostContext *app = &m_host;
    vdb::Connection *cnn = connection();
    // Static storage keeps this pointer valid after the entry returns, even if the module holds on
    // to it.
    static const char kEmpty[] = "";
    try {
        // The pattern picks the function type for the cast. Neither compiler nor loader can check
        // it against the library, so the action table's pattern must match the exported signature
        // in argument types and order; a mismatch is undefined behaviour.
        switch (def.pattern) {
        case shell::Pattern::A:
            reinterpret_cast<S4EntryFn>(fn)(app, app, cnn, true);
            break;
        case shell::Pattern::B:
            reinterpret_cast<S5EntryFn>(fn)(app, app, this, cnn, true);
            break;
        case shell::Pattern::C:
            reinterpret_cast<R5EntryFn>(fn)(app, app, cnn, 0, true);
            break;
        case shell::Pattern::D:
            reinterpret_cast<R6EntryFn>(fn)(app, app, this, cnn, 0, true);
            break;
        case shell::Pattern::E:
            reinterpret_cast<QualityEntryFn>(fn)(app, app, cnn, kEmpty, 0, true);
            break;
        case shell::Pattern::F:
            reinterpret_cast<TextEntryFn>(fn)(app, app, cnn, kEmpty, true);
            break;
        case shell::Pattern::G:
            reinterpret_cast<UserDialogEntryFn>(fn)(this, app, cnn, LoginRecord.UserId);
            break;
        case shell::Pattern::None:
            return Launch::EntryMissing;
        }
    } catch (...) {
        // The password dialog's failure is shown; a window entry's is swallowed.
        if (def.pattern == shell::Pattern::G)
            vframe::reportException(&m_host, std::current_exception());
        return Launch::Raised;
    }
    // The menu that chose the action hands the focus back to the window the user was in when it closes; the new
    // window is brought to the front once that is over.
    if (def.pattern != shell::Pattern::G)
        QTimer::singleShot(0, this, [this, guard = def.guardName()] { ShowExistForm(guard); });
    return Launch::Called;
}

bool TfrmScanMain::StartReportDesigner()
{
    // ExePath is empty until it has been filled in; Qt's own program folder stands in for it until
    // then.
    const QString dir = ExePath.isEmpty() ? QCoreApplication::applicationDirPath() : ExePath;
    const QString program = QDir(dir).absoluteFilePath(QStringLiteral("caldor"));
    const QFileInfo info(program);
    // The checks run left to right, so a start is attempted only for an executable file. A
    // detached process outlives this program, and it gets the program folder as its working
    // directory. Whichever check fails, the same message follows.
    if (info.isFile() && info.isExecutable() && QProcess::startDetached(program, {}, QDir(dir).absolutePath()))
        return true;
    vui::Messages::information(this, QStringLiteral("无法启动报表设计程序：%1").arg(QDir::toNativeSeparators(program)),
                               QStringLiteral("提示"));
    return false;
}

// Answering no, or keeping a module window open, cancels the exit before the user is marked
// offline. Module windows that had closed by then stay closed.
void TfrmScanMain::ExitClick()
{
    if (vui::Messages::show(this, QStringLiteral("真的要退出系统吗?"), QStringLiteral("退出"), vui::Icon::Question,
                            vui::Buttons::YesNo) != vui::Answer::Yes)
        return;
    if (!closeModuleWindows())
        return;
    Terminate();
}

void TfrmScanMain::AccountRefused(const QString &why)
{
    if (m_accountRefused || m_terminating)
        return;
    // Set before the message, whose event loop can deliver further queued refusals; without the
    // flag each would open another box. Terminate() follows directly, without
    // closeModuleWindows(), so no module window can keep the program open.
    m_accountRefused = true;
    vui::Messages::show(this, why, QStringLiteral("退出"), vui::Icon::Stop);
    Terminate();
}

bool TfrmScanMain::closeModuleWindows()
{
    // Each window asks what its own close asks (unsaved rows, an unsaved bill); one the user keeps open keeps the
    // program open, as closing that window alone would.
    const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    // Stacking order lists the topmost window last, so the reverse walk starts with the one the
    // user sees. The list is a copy, and closing one window may destroy another; QPointer turns
    // such an entry into null.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QPointer<QMdiSubWindow> sub(*it);
        if (!sub || !sub->isVisible())
            continue;
        // Brought forward first, so that a question asked on closing appears together with the
        // window it is about.
        m_mdiArea->setActiveSubWindow(sub);
        if (!sub->close())
            return false;
    }
    return true;
}

void TfrmScanMain::Terminate()
{
    if (m_terminating)
        return;
    // The exit command ends the program also when marking the user offline fails (shown first): the row drops out by
    // itself once nobody refreshes it.
    markOffline();
    // Set before close(), so that closeEvent accepts at once instead of asking again and marking
    // the user offline a second time.
    m_terminating = true;
    close();
    // Ends the event loop explicitly, so the exit does not depend on this being the last open
    // window.
    QCoreApplication::quit();
}

// With no open connection UpdateOnlineStatus returns without an error. That counts as success
// here, so a lost connection does not keep the window from closing.
bool TfrmScanMain::markOffline()
{
    return vds::runGuarded(this, [this] { UpdateOnlineStatus(false, false); });
}

// With m_terminating set the close is accepted straight away. Otherwise the question, the module
// windows and the offline mark follow in that order, and the first to fail keeps the program
// running. The module windows are touched only after a yes, because the || stops at any other
// answer.
void TfrmScanMain::closeEvent(QCloseEvent *event)
{
    if (!m_terminating) {
        if (vui::Messages::show(this, QStringLiteral("真的要退出系统吗?"), QStringLiteral("退出"), vui::Icon::Question,
                                vui::Buttons::YesNo) != vui::Answer::Yes ||
            !closeModuleWindows()) {
            event->ignore();
            return;
        }
        // Closing the window by other means keeps it open when the user cannot be marked offline (the error was
        // shown); the exit command ends the program anyway.
        if (!markOffline()) {
            event->ignore();
            return;
        }
        m_terminating = true;
        QCoreApplication::quit();
    }
    event->accept();
}

void TfrmScanMain::tbUpdateClick()
{
    WriteSysLog(QStringLiteral("在线升级"), QStringLiteral("服务器暂未提供在线升级功能！"), QString(),
                QDateTime::currentDateTime());
    vui::Messages::show(this, QStringLiteral("服务器暂未提供在线升级功能！"), QStringLiteral("Velmora"),
                        vui::Icon::None);
}

void TfrmScanMain::Timer1Timer()
{
    StatusPanel1->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    ++OnlineTickCount;
    vdb::Connection *cnn = connection();
    // Comparing with >= keeps an overdue refresh pending while the connection is closed; the first
    // tick after it opens again makes up for it.
    if (OnlineTickCount >= shell::kOnlineRefreshTicks && cnn && cnn->isOpen())
        UpdateOnlineStatus(true, true);
}

void TfrmScanMain::LoadBackground()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QFileInfo folder(QFileInfo(program).absolutePath());
    IniFileName = shell::iniFileName(program, folder.isWritable());
    // The user's configuration folder may not exist yet on a first run; for an existing folder
    // mkpath simply succeeds.
    QDir().mkpath(QFileInfo(IniFileName).absolutePath());
    QImage picture;
    // A missing or damaged picture leaves the built-in one; the first show goes on.
    if (shell::loadPicture(shell::backgroundFile(IniFileName, program), &picture) == shell::PictureStatus::Loaded)
        m_background = picture;
    showBackground();
}

// Loads the picture before storing anything, so a refused file leaves both the INI entry and the
// current background as they were.
bool TfrmScanMain::ChangeBackground(const QString &file)
{
    QImage picture;
    switch (shell::loadPicture(file, &picture)) {
    case shell::PictureStatus::Loaded:
        break;
    case shell::PictureStatus::Metafile:
        vui::Messages::stop(this, QStringLiteral("不能使用图元文件（WMF、EMF）作为背景图片！"), QStringLiteral("背景"));
        return false;
    case shell::PictureStatus::Missing:
    case shell::PictureStatus::Unreadable:
        vui::Messages::stop(this, QStringLiteral("无法读取图片文件：%1").arg(QDir::toNativeSeparators(file)),
                            QStringLiteral("背景"));
        return false;
    }
    // LoadBackground sets the name on the first show; a call made earlier has to work it out here.
    if (IniFileName.isEmpty())
        IniFileName = shell::iniFileName(QCoreApplication::applicationFilePath(),
                                         QFileInfo(QCoreApplication::applicationDirPath()).isWritable());
    QSettings ini(IniFileName, QSettings::IniFormat);
    // QSettings reads the slash as section and key, which gives the entry backgroundFile looks
    // for. The absolute path keeps it independent of the current folder.
    ini.setValue(QStringLiteral("Background/File"), QFileInfo(file).absoluteFilePath());
    ini.sync();
    m_background = picture;
    showBackground();
    return true;
}

void TfrmScanMain::chooseBackground()
{
    const QString dir = ExePath.isEmpty() ? QCoreApplication::applicationDirPath() : ExePath;
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("请选择背景图片"), dir,
                                     QStringLiteral("图片文件 (*.jpg *.jpeg *.bmp *.png *.ico *.gif);;所有文件 (*)"));
    // An empty name means that the dialog was cancelled.
    if (!file.isEmpty())
        ChangeBackground(file);
}

void TfrmScanMain::showBackground()
{
    // A viewport without any extent yet still gives at least 1 x 1, so neither the gradient nor
    // the scaled picture has a zero size.
    const QSize size = m_mdiArea->viewport()->size().expandedTo(QSize(1, 1));
    if (m_background.isNull()) {
        // The built-in picture: a quiet gradient.
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, QColor(0x2f, 0x6f, 0xaf));
        gradient.setColorAt(1, QColor(0xd8, 0xe6, 0xf2));
        m_mdiArea->setBackground(QBrush(gradient));
        return;
    }
    // Scaling starts from the kept original each time, so repeated resizing does not add up
    // losses. The picture is stretched to fill the area, without regard to its proportions.
    m_mdiArea->setBackground(
        QBrush(QPixmap::fromImage(m_background.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))));
}

void TfrmScanMain::ShowUserStatusWindow()
{
    vframe::showForm(&m_host, new shell::TfrmUserStatus(connection()), true);
}

void TfrmScanMain::ShowAboutBox()
{
    shell::TfrmAbout about(this);
    about.exec();
}

bool TfrmScanMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mdiArea && event->type() == QEvent::Resize && !m_background.isNull())
        showBackground();
    // An application-wide filter sees a key again for each parent it is passed up to. Acting only
    // on delivery to the focus widget moves the focus once per key press, and it also makes the
    // cast to QWidget below valid.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // Shift+Tab and other combinations keep their usual handling, as does Tab whenever
        // moveFocusInChild returns false. Returning true consumes the key, so the widget never
        // sees it.
        if (key->key() == Qt::Key_Tab && mods == Qt::NoModifier && moveFocusInChild(static_cast<QWidget *>(watched)))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmScanMain::moveFocusInChild(QWidget *focus)
{
    QMdiSubWindow *sub = nullptr;
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        // The area is compared too, so a sub-window of another MDI area nested inside a module is
        // passed over.
        if (auto *s = qobject_cast<QMdiSubWindow *>(w); s && s->mdiArea() == m_mdiArea) {
            sub = s;
            break;
        }
    }
    QWidget *form = sub ? sub->widget() : nullptr;
    // Focus outside a child window, or on the sub-window's own parts rather than its form, leaves
    // Tab to Qt.
    if (!form || !form->isAncestorOf(focus))
        return false;
    // A grid is one control: Tab leaves it rather than walking its cells or inner views, except while the user
    // edits its rows, where Tab moves to the next cell until the last one.
    QWidget *control = focus;
    for (QWidget *w = focus; w && w != form; w = w->parentWidget()) {
        if (auto *grid = qobject_cast<vgrid::Grid *>(w); grid && grid->takesTab(false))
            return false;
        // The climb goes on after a match, so of several nested grids or tree lists the outermost
        // one below the form counts as the control.
        if (qobject_cast<vgrid::Grid *>(w) || qobject_cast<vgrid::TreeList *>(w))
            control = w;
    }
    QWidget *candidate = focus;
    // Qt's focus chain is a ring through the whole top-level window, so the walk ends on returning
    // to its start; the count bounds it in any case. For a form with an edit, a grid and a button,
    // Tab from inside the grid skips the grid's inner widgets and reaches the button, and from the
    // button it wraps round to the edit.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = candidate->nextInFocusChain();
        if (!candidate || candidate == focus)
            break;
        // Passes over widgets of other windows and everything belonging to the control being left.
        if (!form->isAncestorOf(candidate) || candidate == control || control->isAncestorOf(candidate))
            continue;
        // TabFocus is one bit of the policy, so widgets that take focus only by mouse click are
        // skipped.
        if (!candidate->isVisible() || !candidate->isEnabled() || !(candidate->focusPolicy() & Qt::TabFocus))
            continue;
        candidate->setFocus(Qt::TabFocusReason);
        return true;
    }
    return true; // the only control of its window keeps the focus
}
