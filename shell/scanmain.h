#pragma once

#include "actionrights.h"
#include "actiontable.h"

#include "ui/hostcontext.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace vdb {
class Connection;
}
namespace shell {
class TZorlinDB;
}

// The main window: the MDI parent of every module window. Its menu and tool bar are driven by one list of actions,
// enabled by the user's rights at the first show; almost every action opens a window of a library by name. Created
// hidden before the login, shown after it.
class TfrmScanMain : public QMainWindow
{
    Q_OBJECT

public:
    // How choosing a library action went.
    enum class Launch {
        FoundOpen,      // a window of the guard name was open and was brought to the front
        Called,         // the entry ran
        LibraryMissing, // "调用动态库失败！" was shown
        EntryMissing,   // the library lacks the entry (the user was told)
        Raised,         // the entry threw
    };

    explicit TfrmScanMain(QWidget *parent = nullptr);
    ~TfrmScanMain() override;

    QMdiArea *mdiArea() const { return m_mdiArea; }
    // What the module entries receive in place of the application and screen objects.
    vui::HostContext *hostContext() { return &m_host; }

    // Components.
    QMenuBar *MainMenu1;
    QToolBar *ToolBar1;
    QStatusBar *StatusBar1;
    QLabel *StatusPanel0; // "用户 : " and the login name
    QLabel *StatusPanel1; // the clock
    QLabel *StatusPanel2; // the connection's state while it is being restored
    QMenu *PMToolBar;
    QTimer *Timer1;
    shell::TZorlinDB *ZorlinDB1; // placed, never opened

    // The action list, in its order.
    const QList<QAction *> &ActionList1() const { return m_actions; }
    QAction *action(const QString &name) const;
    QToolButton *toolButton(const QString &name) const;
    // The tool bar's own action for a button (what the customisation menu shows or hides).
    QAction *toolButtonAction(const QString &name) const;

    // Brings an open window of that name to the front; false when none is open.
    bool ShowExistForm(const QString &formName);
    // The rights pass of the first show.
    shell::RightsPass ApplyActionRights();
    // Disables the menu items that belong to no action.
    void DisableMenuLeaves();
    // Opens the window of a library action (patterns A to G).
    Launch OpenModule(const shell::ActionSpec &def);
    // Starts the report designer program beside this one; false (and the user told) when it is missing.
    bool StartReportDesigner();
    // Ends the program after marking the user offline, whether or not that succeeds.
    void Terminate();
    bool isTerminating() const { return m_terminating; }
    // The session's account may no longer change data: the reason is shown once, and the program offers only to exit.
    void AccountRefused(const QString &why);

    // The workspace's popup menu with "背景".
    QMenu *PopupMenu1;
    QString IniFileName;
    // "背景": a picture chosen by the user becomes the background and is remembered. Returns whether it was taken.
    bool ChangeBackground(const QString &file);
    const QImage &backgroundPicture() const { return m_background; }

    // One tick of Timer1: the clock, and the online row's refresh every kOnlineRefreshTicks ticks.
    void Timer1Timer();
    // Marks the logged-in user's ScanUser row online (with the login time when asked) or offline and clears the rows
    // of clients that stopped refreshing; nothing while the connection is closed. Throws vdb::DbError.
    virtual void UpdateOnlineStatus(bool setLoginTime, bool online);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The first show: rights, background, online status, the data module's tables, the user in the status bar.
    virtual void FormShow();
    // The background picture named by the INI file (the built-in one when it is missing or cannot be read).
    virtual void LoadBackground();
    virtual void ShowUserStatusWindow();
    virtual void ShowAboutBox();

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void runAction(const shell::ActionSpec &def);
    void ExitClick();
    // Gives every open module window its own close question; false when one stays open.
    bool closeModuleWindows();
    bool markOffline(); // false when it failed (the error was shown)
    void tbUpdateClick();
    bool moveFocusInChild(QWidget *focus);
    void showBackground();
    void chooseBackground();
    vdb::Connection *connection() const;

    QMdiArea *m_mdiArea;
    vui::HostContext m_host;
    QList<QAction *> m_actions;
    QHash<QString, QAction *> m_actionByName; // upper-case name
    QList<QAction *> m_menuProxies;           // menu items that show an action under a caption of their own
    QHash<QString, QAction *> m_toolActions;  // button name -> its action in the tool bar
    bool m_shown = false;
    bool m_terminating = false;
    bool m_accountRefused = false;
    class QObject *m_reconnector = nullptr;
    QImage m_background;
};
