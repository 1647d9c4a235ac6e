/*
 * Tests the parts around the main window: INI and background file names, picture loading, export
 * file names, the online users window and the about box. Windows are driven through their own
 * buttons, and results are read back from the database, the exported file or the recorded
 * messages. Message boxes run scripted: a test queues its answers before the click that asks and
 * collects the shown texts afterwards. The message record, the export chooser and the INI file of
 * the test program outlive a single test, so what a test leaves in them has to be cleared or
 * replaced.
 */
#include "dm.h"
#include "periphery.h"
#include "publicvar.h"
#include "scanmain.h"
#include "session.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// A failed QVERIFY returns from this helper alone; the calling test is marked failed but runs on
// with no file written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Encodes a 4 by 3 red picture in memory. backgroundOfTheMainWindow compares against that size, so
// the two have to change together.
QByteArray png()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One fixed text serves as login time and last seen time, which lets the text export be compared
// character by character.
const QString kLoginStamp = QStringLiteral("2026-03-09 10:00:00");

// Users marked online, logged in and last seen at kLoginStamp.
void markOnline(Session &s, std::initializer_list<const char *> logins)
{
    // The display name is 员工 followed by the login, so "A" is stored as 员工A, the first field the
    // text export test expects.
    for (const char *login : logins)
        s.db->exec(QStringLiteral("INSERT INTO ScanUser (LoginId, EmployName, Online, LoginTime, UpdateTime) "
                                  "VALUES (?, ?, 1, ?, ?)"),
                   {QString::fromLatin1(login), QStringLiteral("员工") + QString::fromLatin1(login), kLoginStamp,
                    kLoginStamp});
}

// The main window's background handling, reachable from the test.
class BackgroundMain : public TfrmScanMain
{
public:
    using TfrmScanMain::LoadBackground;
};

} // namespace

// programIni() asks for the INI name with the flag for a writable program folder, which puts it
// beside the test executable. The background test writes its picture choice there, and cleanup()
// removes it so that a later test starts without one.
class TestPeriphery : public QObject
{
    Q_OBJECT

    QString programIni() const { return shell::iniFileName(QCoreApplication::applicationFilePath(), true); }

private Q_SLOTS:
    void init() { vui::Messages::setScripted(true); }
    void cleanup()
    {
        // Messages left over from a test that failed halfway are dropped here, or the next
        // takeShown() comparison would see them.
        vui::Messages::takeShown();
        QFile::remove(programIni());
    }

    // The INI file lies beside the program, or in the user's own folder when the program folder is read-only; the
    // background name defaults to the bare program name with ".jpg", written back, and a name without a folder is
    // found in the program folder.
    void iniAndBackgroundNames()
    {
        QTemporaryDir dir;
        // The bin folder is not created: the names are worked out from the path as text, so no
        // program has to exist there.
        const QString program = dir.filePath(QStringLiteral("bin/brevant"));
        QCOMPARE(shell::iniFileName(program, true), dir.filePath(QStringLiteral("bin/brevant.Ini")));
        QVERIFY(shell::iniFileName(program, false).endsWith(QStringLiteral("/brevant.Ini")));
        // The user's own folder differs between machines, so the checks cover the file name and
        // that the path lies outside the program's tree.
        QVERIFY(!shell::iniFileName(program, false).startsWith(dir.path()));

        const QString ini = dir.filePath(QStringLiteral("brevant.Ini"));
        // The INI file does not exist yet. The call returns the full path in the program folder,
        // while the stored value checked next stays the bare brevant.jpg.
        QCOMPARE(shell::backgroundFile(ini, program), dir.filePath(QStringLiteral("bin/brevant.jpg")));
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Background/File")).toString(),
                 QStringLiteral("brevant.jpg"));
        // The temporary QSettings writes its change to disk when it is destroyed at the end of the
        // statement, before backgroundFile() reads the file. A name with a folder comes back
        // unchanged.
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Background/File"), QStringLiteral("/pics/a.png"));
        QCOMPARE(shell::backgroundFile(ini, program), QStringLiteral("/pics/a.png"));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes"); // "<none>": no file
        QTest::addColumn<int>("status");
        QTest::newRow("picture") << "a.png" << png() << int(shell::PictureStatus::Loaded);
        QTest::newRow("missing") << "b.jpg" << QByteArray("<none>") << int(shell::PictureStatus::Missing);
        // The length 12 covers three JPEG signature bytes, eight characters of text and the
        // terminating zero, so the file begins like a JPEG but holds no image.
        QTest::newRow("damaged") << "c.jpg" << QByteArray("\xFF\xD8\xFF garbage", 12)
                                 << int(shell::PictureStatus::Unreadable);
        // The contents are no real metafile, so the status has to come from the extension, and the
        // capital letters must not matter.
        QTest::newRow("metafile") << "d.WMF" << QByteArray(64, '\1') << int(shell::PictureStatus::Metafile);
    }
    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QTemporaryDir dir;
        if (bytes != "<none>")
            writeFile(dir.filePath(name), bytes);
        QImage picture;
        QCOMPARE(int(shell::loadPicture(dir.filePath(name), &picture)), status);
        // The picture starts out null and must stay null for each status other than Loaded.
        QCOMPARE(picture.isNull(), status != int(shell::PictureStatus::Loaded));
    }

    // A damaged background keeps the built-in picture silently at the first show; "背景" refuses metafiles and
    // damaged files with a message and remembers only a picture it could read.
    void backgroundOfTheMainWindow()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("bad.jpg")), "not a picture");
        writeFile(dir.filePath(QStringLiteral("good.png")), png());
        writeFile(dir.filePath(QStringLiteral("old.emf")), QByteArray(64, '\1'));
        // Written before LoadBackground() runs, since the picture name is taken from this file.
        QSettings(programIni(), QSettings::IniFormat)
            .setValue(QStringLiteral("Background/File"), dir.filePath(QStringLiteral("bad.jpg")));

        BackgroundMain w;
        w.LoadBackground();
        QVERIFY(w.backgroundPicture().isNull());
        QCOMPARE(vui::Messages::takeShown(), QStringList());

        QVERIFY(!w.ChangeBackground(dir.filePath(QStringLiteral("old.emf"))));
        QVERIFY(!w.ChangeBackground(dir.filePath(QStringLiteral("bad.jpg"))));
        // One message for the metafile and one for the damaged file; the two calls must also
        // return false.
        QCOMPARE(vui::Messages::takeShown().size(), 2);
        QVERIFY(w.ChangeBackground(dir.filePath(QStringLiteral("good.png"))));
        // The size identifies the picture made by png(), and the INI now names it in place of
        // bad.jpg.
        QCOMPARE(w.backgroundPicture().size(), QSize(4, 3));
        QCOMPARE(QSettings(programIni(), QSettings::IniFormat).value(QStringLiteral("Background/File")).toString(),
                 dir.filePath(QStringLiteral("good.png")));
    }

    // The type number picks the extension: 1 gives .xlsx, 2 .txt, 3 .html and 4 .xml. A name that
    // already has the extension does not get it twice.
    void exportTargets_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("target");
        QTest::newRow("text, typed bare") << "/tmp/out" << 2 << "/tmp/out.txt";
        QTest::newRow("text, typed with extension") << "/tmp/out.txt" << 2 << "/tmp/out.txt";
        QTest::newRow("excel") << "/tmp/out" << 1 << "/tmp/out.xlsx";
        // The dot belongs to the folder a.b. A check that searched the whole path for a dot would
        // take the name as complete and leave out .html.
        QTest::newRow("html") << "/tmp/a.b/out" << 3 << "/tmp/a.b/out.html";
        QTest::newRow("xml") << "/tmp/out" << 4 << "/tmp/out.xml";
        // An empty choice must stay empty instead of turning into a file called .xlsx.
        QTest::newRow("cancelled") << "" << 1 << "";
    }
    void exportTargets()
    {
        QFETCH(QString, chosen);
        QFETCH(int, type);
        QFETCH(QString, target);
        QCOMPARE(shell::exportTarget(chosen, type), target);
    }

    // The online users window lists the users marked online; "注销" marks the current one offline (the row stays
    // until "刷新"), "全部注销" every listed one in one pass, logged; "导出" asks before overwriting.
    void onlineUsers_data() { vtest::engines(); }
    void onlineUsers()
    {
        QFETCH(QString, engine);
        Session s(engine);
        const QString stamp = QStringLiteral("2026-03-09 10:00:00");
        for (const char *login : {"A", "B", "C"})
            s.db->exec(QStringLiteral("INSERT INTO ScanUser (LoginId, EmployName, Online, LoginTime, UpdateTime) "
                                      "VALUES (?, ?, 1, ?, ?)"),
                       {QString::fromLatin1(login), QStringLiteral("员工") + QString::fromLatin1(login), stamp, stamp});
        // This user is offline and has to stay out of the list, which is why three rows are
        // expected from four users.
        s.db->exec(QStringLiteral("INSERT INTO ScanUser (LoginId, Online) VALUES ('OFF', 0)"));

        TfrmScanMain main;
        main.action(QStringLiteral("Sys_UserStatus"))->trigger();
        // value(0) yields a null pointer when no window was opened, so the next check fails
        // cleanly instead of reading past the list.
        QMdiSubWindow *sub = main.mdiArea()->subWindowList().value(0);
        QVERIFY(sub);
        auto *w = qobject_cast<shell::TfrmUserStatus *>(sub->widget());
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("用户使用状况"));
        QCOMPARE(w->Aq_UserStatus->fetchedCount(), 3);
        QCOMPARE(w->dxDBGrid1->view()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("员工姓名"));

        // Rows count from zero here, so this selects B, as the queries below confirm.
        w->Aq_UserStatus->moveTo(1);
        w->TBDel->click();
        QCOMPARE(s.db->scalar(QStringLiteral("SELECT count(*) FROM ScanUser WHERE Online = 1")).toInt(), 2);
        // Logging off clears the login time but keeps the time last seen.
        QVERIFY(s.db->scalar(QStringLiteral("SELECT LoginTime FROM ScanUser WHERE LoginId = 'B'")).isNull());
        QVERIFY(!s.db->scalar(QStringLiteral("SELECT UpdateTime FROM ScanUser WHERE LoginId = 'B'")).isNull());
        QCOMPARE(w->Aq_UserStatus->fetchedCount(), 3);

        w->TBDeleteAll->click();
        QCOMPARE(s.db->scalar(QStringLiteral("SELECT count(*) FROM ScanUser WHERE Online = 1")).toInt(), 0);
        QCOMPARE(w->Aq_UserStatus->fetchedCount(), 3);
        QCOMPARE(w->Aq_UserStatus->recNo(), 1);
        // The pass over several users leaves a single log entry, not one for each user.
        QCOMPARE(s.db->scalar(QStringLiteral("SELECT count(*) FROM SysLog WHERE UserAction = '全部注销'")).toInt(), 1);
        w->TBRefresh->click();
        QCOMPARE(w->Aq_UserStatus->fetchedCount(), 0);
        QCOMPARE(vui::Messages::takeShown(), QStringList());

        // Export: an existing file is kept when the user says No; Yes writes it.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("users"));
        writeFile(file + QStringLiteral(".txt"), "old");
        // The chosen name has no extension and type 2 adds .txt, so the export meets the file
        // written above. The chooser is kept globally and refers to a local variable, so it has to
        // be replaced before this test ends.
        shell::setExportChooser([&](QWidget *) { return shell::ExportChoice{file, 2}; });
        vui::Messages::pushAnswers({vui::Answer::No});
        w->TBExport->click();
        // Declining to overwrite counts as a failed export, hence the second message.
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{QStringLiteral("保存|文件已经存在，是否覆盖？"), QStringLiteral("提示|记录导出失败!")}));
        QFile old(file + QStringLiteral(".txt"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
        old.close();
        vui::Messages::pushAnswers({vui::Answer::Yes});
        w->TBExport->click();
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{QStringLiteral("保存|文件已经存在，是否覆盖？"), QStringLiteral("提示|记录导出成功!")}));
        // An empty choice is a cancelled dialog: no overwrite question appears, just the failure
        // message.
        shell::setExportChooser([](QWidget *) { return shell::ExportChoice{}; });
        w->TBExport->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|记录导出失败!")});

        // The window is deleted some time after the click, so the guarded pointer is polled until
        // it turns null.
        QPointer<QWidget> alive(w);
        w->TBExit->click();
        QTRY_VERIFY(!alive);
    }

    // The text export writes a line per row as the grid shows it, the fields separated by "/", nothing around a line.
    void onlineUsersAsText_data() { vtest::engines(); }
    void onlineUsersAsText()
    {
        QFETCH(QString, engine);
        Session s(engine);
        markOnline(s, {"A", "B"});
        shell::TfrmUserStatus w(s.db.get());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("users.txt"));
        shell::setExportChooser([&](QWidget *) { return shell::ExportChoice{file, 2}; });
        w.TBExport->click();
        // Reset before the comparisons: a failing check leaves the test at once, and the chooser
        // would go on referring to a variable that no longer exists.
        shell::setExportChooser([](QWidget *) { return shell::ExportChoice{}; });
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|记录导出成功!")});
        QFile text(file);
        QVERIFY(text.open(QIODevice::ReadOnly));
        // With the stamp filled in, the first line reads 员工A/A/True/2026-03-09 10:00:00/2026-03-09
        // 10:00:00, and each row ends in one newline.
        QCOMPARE(QString::fromUtf8(text.readAll()),
                 QStringLiteral("员工A/A/True/%1/%1\n员工B/B/True/%1/%1\n").arg(kLoginStamp));
    }

    // A log-off that cannot be stored (another client deleted the row) is dropped with its message, and the window's
    // later commands work.
    void onlineUsersAfterARowWentElsewhere_data() { vtest::engines(); }
    void onlineUsersAfterARowWentElsewhere()
    {
        QFETCH(QString, engine);
        Session s(engine);
        markOnline(s, {"A", "B", "C", "D"});
        shell::TfrmUserStatus w(s.db.get());
        QCOMPARE(w.Aq_UserStatus->fetchedCount(), 4);
        // The window has fetched its four rows already, so deleting through a second connection
        // leaves B and D in its list without a row behind them.
        const auto other = vtest::openSecondConnection(*s.db);
        other->exec(QStringLiteral("DELETE FROM ScanUser WHERE LoginId IN ('B', 'D')"));
        const auto online = [&] {
            return s.db->scalar(QStringLiteral("SELECT count(*) FROM ScanUser WHERE Online = 1")).toInt();
        };
        const QStringList gone{QStringLiteral("Except|记录已被其他用户删除，无法保存")};
        w.Aq_UserStatus->moveTo(1);
        w.TBDel->click();
        QCOMPARE(vui::Messages::takeShown(), gone);
        // The refused change is undone: the data set leaves editing and the row shows its fetched
        // value again.
        QCOMPARE(w.Aq_UserStatus->state(), vds::State::Browse);
        QCOMPARE(w.Aq_UserStatus->value(QStringLiteral("Online")).toBool(), true);

        w.Aq_UserStatus->moveTo(0);
        w.TBDel->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        // A and C were left after the deletion and A has just logged off, so C alone remains
        // online.
        QCOMPARE(online(), 1);
        // The list still names B and D, which are gone: the whole pass is refused and the list read again.
        w.TBDeleteAll->click();
        QCOMPARE(vui::Messages::takeShown(), gone);
        // C could have been logged off, but the pass is all or nothing, so it stays online. The
        // list read again holds C alone, and the next click succeeds.
        QCOMPARE(online(), 1);
        QCOMPARE(w.Aq_UserStatus->state(), vds::State::Browse);
        QCOMPARE(w.Aq_UserStatus->fetchedCount(), 1);
        w.TBDeleteAll->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(online(), 0);
        w.TBRefresh->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(w.Aq_UserStatus->fetchedCount(), 0);
    }

    // The about box: version shown; a key or a click closes it.
    void aboutBox()
    {
        // The first round closes its box, so each round builds a new one.
        for (bool byKey : {true, false}) {
            shell::TfrmAbout about;
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
            QVERIFY(about.findChild<QLabel *>(QStringLiteral("lbVersion"))->text().contains(QStringLiteral("5.5.916")));
            if (byKey)
                QTest::keyClick(&about, Qt::Key_Space);
            else
                QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Image1")), Qt::LeftButton);
            QVERIFY(!about.isVisible());
        }
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPeriphery)
#include "tst_periphery.moc"
