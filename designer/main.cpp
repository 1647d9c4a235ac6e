// The report designer program: started from the main program's menu, or with a template file to open.

#include "designmain.h"

#include "ui/application.h"
#include "ui/messages.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

int main(int argc, char *argv[])
{
    vui::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Caldor"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("报表设计中心"));
    // Qt's own buttons and dialogs (是/否, the print and file dialogs) in Chinese.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    TfrmDesignMain window;
    vui::Messages::setOwner(&window);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        window.setStartFile(args.at(1));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.showMaximized();
    return app.exec();
}
