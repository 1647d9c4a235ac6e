// The main program: one instance per user, the main window and the data module, the login, then the message loop.

#include "appsetup.h"
#include "dm.h"
#include "loginlib.h"
#include "projectfun.h"
#include "publicvar.h"
#include "runonce.h"
#include "scanmain.h"

#include "ui/application.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <memory>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// VELMORA_INSTANCE_PROBE: the single-instance part alone, for tests. It never logs in and opens no database: it
// shows an empty modal dialog (as the login dialog would be) and prints what a later start asked of it.
int runInstanceProbe(RunOnce &runOnce)
{
    TfrmScanMain mainWindow;
    QDialog probe;
    probe.setObjectName(QStringLiteral("dlgInstanceProbe"));
    probe.setWindowTitle(QStringLiteral("Velmora"));
    QObject::connect(&runOnce, &RunOnce::raiseRequested, &probe, [&mainWindow] {
        QWidget *raised = raiseRunningInstance(&mainWindow);
        if (!raised)
            report("raised none");
        else
            report("raised " + raised->objectName().toUtf8() + (raised->isMinimized() ? " minimized" : " normal"));
    });
    report(runOnce.isGuarding() ? "first" : "unguarded");
    // Modal before it is shown, as the login dialog is; requests are taken once its loop runs.
    probe.setWindowState(Qt::WindowMinimized);
    return probe.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    vui::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    shell::installQtTranslations(&app);
    QApplication::setWindowIcon(shell::programIcon());

    const bool probe = qEnvironmentVariableIsSet("VELMORA_INSTANCE_PROBE");
    RunOnce runOnce;
    if (runOnce.checkPrevInstance()) {
        if (probe)
            report("second");
        return 0;
    }
    if (probe)
        return runInstanceProbe(runOnce);

    ExePath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The product title is the main window's caption. No application display name: the platform would append it to
    // every window title ("提示 — Velmora" cut short in a message box, "Velmora - [产品一览表] — Velmora").

    auto mainWindow = std::make_unique<TfrmScanMain>();
    frmScanMain = mainWindow.get();
    QObject::connect(&runOnce, &RunOnce::raiseRequested, mainWindow.get(),
                     [w = mainWindow.get()] { raiseRunningInstance(w); });
    auto dataModule = std::make_unique<TfrmScanDM>();
    frmScanDM = dataModule.get();

    CallLoginLibrary(LibraryPath(QStringLiteral("Login")), mainWindow->hostContext(), &dataModule->ADODBCnn,
                     &LoginRecord);

    int result = 0;
    if (LoginAccepted(LoginRecord, *dataModule)) {
        dataModule->attachConnection();
        vui::Messages::setOwner(mainWindow.get());
        mainWindow->showMaximized();
        result = app.exec();
    }
    // Module windows go before the connection they work on.
    frmScanMain = nullptr;
    mainWindow.reset();
    frmScanDM = nullptr;
    dataModule.reset();
    return result;
}
