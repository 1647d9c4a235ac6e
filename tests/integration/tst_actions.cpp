// Every action of the main window's menus, through the same launch the menu runs: its library and entry are found,
// its window opens under the name the main window looks for, and a second choice brings that window forward.

#include "actiontable.h"
#include "moduleframe.h"
#include "projectfun.h"
#include "publicvar.h"
#include "scanmain.h"
#include "session.h"
#include "testsupport.h"

#include "text/gbk.h"
#include "ui/messages.h"

#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <cstring>

class TestActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        vui::Messages::takeShown();
        vui::Messages::setScripted(false);
    }

    void libraryActions_data()
    {
        QTest::addColumn<QString>("action");
        for (const shell::ActionSpec &a : shell::actionTable())
            if (a.command == shell::Command::Library)
                QTest::newRow(a.name) << a.objectName();
    }
    void libraryActions()
    {
        QFETCH(QString, action);
        const shell::ActionSpec &def = *shell::findAction(action);
        vframe::EntryStatus status = vframe::EntryStatus::LibraryMissing;
        QString error;
        QVERIFY2(vframe::resolveLibraryEntry(LibraryPath(QString::fromLatin1(def.library)), def.entry, &status, &error),
                 qPrintable(error));
        // The password dialog is modal: finding its entry is all a menu choice can be checked for here.
        if (def.pattern == shell::Pattern::G)
            return;

        Session s(QStringLiteral("sqlite"));
        std::memset(&LoginRecord, 0, sizeof LoginRecord);
        LoginRecord.UserId = 1;
        vtext::writeGbkField(LoginRecord.LoginName, sizeof LoginRecord.LoginName, QStringLiteral("KOVER"));
        LoginRecord.LoginOK = 1;
        TfrmScanMain w;
        w.show();
        QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::Called);
        QApplication::processEvents();
        const QList<QMdiSubWindow *> subs = w.mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 1);
        QCOMPARE(subs[0]->objectName(), def.guardName());
        QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::FoundOpen);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        for (QMdiSubWindow *sub : subs)
            delete sub;
        std::memset(&LoginRecord, 0, sizeof LoginRecord);
    }

    // The report designer is a program of its own beside the main one.
    void reportDesigner()
    {
        const QFileInfo caldor(QString::fromLocal8Bit(qgetenv("VELMORA_LIBDIR")) + QStringLiteral("/caldor"));
        QVERIFY2(caldor.isFile() && caldor.isExecutable(), qPrintable(caldor.filePath()));
    }
};

QTEST_MAIN(TestActions)
#include "tst_actions.moc"
