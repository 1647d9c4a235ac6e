/*
 * Exercises the program's shell from two sides: most tests call it inside this process, while the
 * single-instance test starts the real program as child processes and follows their standard
 * output. A login test points frmScanDM at its own data module, sets the stub's mode in the
 * environment and calls the login library, then checks the results through the record, the
 * connection and the functions looked up by name. Those tests share LoginRecord, frmScanDM and
 * VELMORA_LOGINSTUB, which are therefore reset around each run.
 */
#include "appsetup.h"
#include "dm.h"
#include "hostexports.h"
#include "loginlib.h"
#include "projectfun.h"
#include "publicvar.h"
#include "runonce.h"
#include "scanmain.h"
#include "testsupport.h"

#include "dataset/dataset.h"
#include "db/connection.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dlfcn.h>

namespace {

// Looks the name up among the symbols the running process exposes, so a function that is not
// exported under exactly this name gives null. The cast is unchecked: Fn must match the real
// signature.
template <typename Fn> Fn hostExport(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// A started brevant in its single-instance probe mode, isolated from any real instance by its own temp and runtime
// folders.
class Instance
{
public:
    // Returns without waiting for the child; a failed start shows up later, as waitForLine or
    // waitForExit returning false.
    Instance(const QString &tempDir, const QString &runtimeDir)
    {
        // The child keeps the rest of this process's environment; the changes must be in place
        // before start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tempDir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QStringLiteral("VELMORA_INSTANCE_PROBE"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        // Keeps error output out of the lines that waitForLine matches, while stderrText can still
        // report it.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(BREVANT_PATH), {});
    }
    // A failed check returns from the test early, so the child is ended here rather than left
    // running.
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits (bounded) for a line of its output.
    bool waitForLine(const QByteArray &line, int timeoutMs = 20000)
    {
        // One deadline covers the whole wait, so a child that keeps printing other lines cannot
        // extend it. Matched lines stay in m_lines: waiting again for the same text succeeds at
        // once and proves no second print.
        QDeadlineTimer deadline(timeoutMs);
        while (!m_lines.contains(line)) {
            if (deadline.hasExpired())
                return false;
            // The timeout is at least 1 ms because a negative one would wait without limit. A
            // false result alone does not end the loop; only once the child has also stopped is
            // the remaining output read and the answer final.
            if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
                m_process.state() == QProcess::NotRunning) {
                collect();
                return m_lines.contains(line);
            }
            collect();
        }
        return true;
    }
    // False for a timeout and for a crash; a normal exit with any code gives true, so exitCode is
    // checked separately. Call it while the child still counts as running, since waitForFinished
    // also returns false for one already seen to end.
    bool waitForExit(int timeoutMs = 20000)
    {
        const bool done = m_process.waitForFinished(timeoutMs);
        collect();
        return done && m_process.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return m_process.exitCode(); }
    // The child gets no chance to clean up, which is how secondStartRaisesFirst obtains a leftover
    // socket.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QList<QByteArray> lines() const { return m_lines; }
    // Reading drains the channel, so a later call returns only newer text.
    QString stderrText() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    // Output arrives in arbitrary pieces, so only complete lines move to m_lines. With "fir" and
    // then "st\n", the first call adds nothing and the second adds "first".
    void collect()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines.append(m_buffer.left(end).trimmed());
            m_buffer.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
};

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private:
    void resetRun()
    {
        std::memset(&LoginRecord, 0, sizeof LoginRecord);
        // The data module a test pointed this at lived on that test's stack and is gone by the
        // time cleanup runs.
        frmScanDM = nullptr;
        qunsetenv("VELMORA_LOGINSTUB");
        vui::Messages::setScripted(true);
    }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row too, so a stub mode set for one row does
    // not reach the next.
    void init() { resetRun(); }
    void cleanup() { resetRun(); }

    // The host reads the record the login library writes: the fields must sit at the bytes it writes them to.
    void loginRecordLayout()
    {
        unsigned char bytes[160] = {};
        // Bytes 78 56 34 12 at offsets 31 to 34 read as 0x12345678 in little-endian order. Offset
        // 31 is not a multiple of four, so the record must be packed without padding; the name
        // follows at 35 and LoginOK is the last byte, 159.
        bytes[31] = 0x78;
        bytes[32] = 0x56;
        bytes[33] = 0x34;
        bytes[34] = 0x12;
        std::memcpy(bytes + 35, "kover", 6);
        bytes[159] = 1;
        TLoginRecord record;
        static_assert(sizeof record == sizeof bytes);
        std::memcpy(&record, bytes, sizeof bytes);
        QCOMPARE(record.UserId, 0x12345678);
        QCOMPARE(QByteArray(record.LoginName), QByteArray("kover"));
        QCOMPARE(int(record.LoginOK), 1);
    }

    void exportsBeforeAndAfterLogin_data() { vtest::engines(); }
    void exportsBeforeAndAfterLogin()
    {
        QFETCH(QString, engine);
        auto database = vtest::openTestDatabase(engine);
        // The stored hash gives the later search for "secret-hash" something to find, should the
        // user data set ever select that column.
        database->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, EnableDel)"
                                      " VALUES ('张三', '张三abc', '$argon2id$secret-hash', 1)"));

        auto getUserId = hostExport<GetUserIdFn>("GetUserId");
        auto getUserName = hostExport<GetUserNameFn>("GetUserName");
        auto getMainCaption = hostExport<GetMainCaptionFn>("GetMainCaption");
        auto getDBCnn = hostExport<GetDBCnnFn>("GetDBCnn");
        auto exportDataSet = hostExport<ExportDataSetFn>("ExportDataSet");
        QVERIFY(getUserId && getUserName && getMainCaption && getDBCnn && exportDataSet);

        TfrmScanMain mainWindow;
        TfrmScanDM dataModule;
        frmScanDM = &dataModule;
        QCOMPARE(getUserId(), 0);
        QCOMPARE(QByteArray(getUserName()), QByteArray());
        QCOMPARE(QByteArray(getMainCaption()), QByteArray("Velmora"));
        // The export hands out the address of the connection pointer, not the connection. The same
        // address therefore yields null now and the open connection after login.
        QCOMPARE(getDBCnn(), &dataModule.ADODBCnn);
        QVERIFY(*getDBCnn() == nullptr);
        // The module side sees the same through its own lookups.
        QCOMPARE(HostUserId(), 0);
        QCOMPARE(HostUserName(), QString());
        QCOMPARE(HostMainCaption(), QStringLiteral("Velmora"));

        // Must be set before the call. The text after "ok:" describes this test's database, so the
        // login ends up connected to the one holding the inserted user.
        qputenv("VELMORA_LOGINSTUB", ("ok:" + vtest::describeForChild(*database)).toUtf8());
        QCOMPARE(CallLoginLibrary(QStringLiteral(LOGINSTUB_PATH), mainWindow.hostContext(), &dataModule.ADODBCnn,
                                  &LoginRecord),
                 LoginCall::Called);
        QVERIFY(LoginAccepted(LoginRecord, dataModule));
        QCOMPARE(getUserId(), 7);
        // The exported name is GBK bytes and needs decoding, whereas HostUserName and
        // LoginRecordName already return a QString.
        QCOMPARE(vtext::fromGbk(getUserName()), QStringLiteral("张三abc"));
        QCOMPARE(HostUserName(), QStringLiteral("张三abc"));
        QCOMPARE(LoginRecordName(), QStringLiteral("张三abc"));
        QVERIFY(*getDBCnn() != nullptr);
        QCOMPARE(*getDBCnn(), dataModule.ADODBCnn);
        QVERIFY((*getDBCnn())->isOpen());

        // The user table in any letter case, nothing for other names, and never a password hash.
        for (const char *name : {"AT_USER", "at_user", "At_User"})
            QCOMPARE(exportDataSet(QString::fromLatin1(name)), static_cast<QObject *>(dataModule.At_User));
        // "At_Users" is one letter too long, so matching only the beginning of the name would fail
        // here.
        for (const char *name : {"At_Users", "", "At_Workgroup"})
            QCOMPARE(exportDataSet(QString::fromLatin1(name)), nullptr);
        // Comes after the login, which supplies the connection, and before open, which needs it.
        dataModule.attachConnection();
        vds::DataSet *users = dataModule.At_User;
        users->open();
        QCOMPARE(users->recordCount(), 1);
        QCOMPARE(users->value(QStringLiteral("LoginId")).toString(), QStringLiteral("张三abc"));
        for (int i = 0; i < users->fieldCount(); ++i) {
            // Checks names and values alike: a hash selected under another column name would pass
            // the first check but not the second.
            QVERIFY2(!users->fieldDef(i).name.contains(QLatin1String("password"), Qt::CaseInsensitive),
                     qPrintable(users->fieldDef(i).name));
            QVERIFY(!users->value(i).toString().contains(QLatin1String("secret-hash")));
        }
        QCOMPARE(users->fieldCount(), TfrmScanDM::userColumns().size());
        // Read-only: nothing handed out this way can change a user.
        QVERIFY_THROWS_EXCEPTION(vds::Abort, users->edit());
        QVERIFY_THROWS_EXCEPTION(vds::Abort, users->deleteRecord());
        QCOMPARE(users->state(), vds::State::Browse);
    }

    // An empty stubMode leaves the variable unset. The expected LoginCall travels as an int, and
    // shown lists the messages the call must produce, as "title|text".
    void loginLibraryFailures_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("stubMode");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("shown");
        const QString stub = QStringLiteral(LOGINSTUB_PATH);
        QTest::newRow("library missing") << QStringLiteral("/nonexistent/libLogin.so") << QString()
                                         << int(LoginCall::LibraryMissing)
                                         << QStringList{QStringLiteral(
                                                "提示|调用登入管理模块失败，请确定动态库文件是否存在！")};
        QTest::newRow("relative path") << QStringLiteral("libLogin.so") << QString() << int(LoginCall::LibraryMissing)
                                       << QStringList{
                                              QStringLiteral("提示|调用登入管理模块失败，请确定动态库文件是否存在！")};
        // This library exists but lacks the entry, which must be told apart from a missing file
        // and shows no message.
        QTest::newRow("no HrLogin") << LibraryPath(QStringLiteral("Vesker")) << QString()
                                    << int(LoginCall::EntryMissing) << QStringList{};
        QTest::newRow("throws") << stub << QStringLiteral("throw") << int(LoginCall::Raised) << QStringList{};
        // Called means only that the entry ran and returned; whether the login counts is decided
        // by LoginAccepted, which must be false for every row here.
        QTest::newRow("refused") << stub << QStringLiteral("refuse") << int(LoginCall::Called) << QStringList{};
        QTest::newRow("success without connection")
            << stub << QStringLiteral("nodb") << int(LoginCall::Called) << QStringList{};
    }
    void loginLibraryFailures()
    {
        QFETCH(QString, library);
        QFETCH(QString, stubMode);
        QFETCH(int, expected);
        QFETCH(QStringList, shown);
        if (!stubMode.isEmpty())
            qputenv("VELMORA_LOGINSTUB", stubMode.toUtf8());
        TfrmScanMain mainWindow;
        TfrmScanDM dataModule;
        frmScanDM = &dataModule;
        QCOMPARE(int(CallLoginLibrary(library, mainWindow.hostContext(), &dataModule.ADODBCnn, &LoginRecord)),
                 expected);
        QCOMPARE(vui::Messages::takeShown(), shown);
        QVERIFY(!LoginAccepted(LoginRecord, dataModule));
        // Whatever way the call failed, even by an exception, the connection pointer must still be
        // null.
        QVERIFY(dataModule.ADODBCnn == nullptr);
    }

    // Qt's own texts (standard buttons) speak Chinese once its translations are loaded; the program has an icon of
    // its own.
    void qtTextsInChinese()
    {
        // Built before the translations load, to show that the later texts come from them. They
        // are installed on the application and outlast this test, so no earlier test may install
        // them.
        QDialogButtonBox before(QDialogButtonBox::Yes);
        QCOMPARE(before.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Yes"));
        QCOMPARE(shell::installQtTranslations(qApp), QStringList{QStringLiteral("qtbase")});
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        const QIcon icon = shell::programIcon();
        QVERIFY(!icon.isNull());
        // QIcon may return a smaller pixmap than requested, so an exact 32 by 32 shows the icon
        // has an image large enough.
        QCOMPARE(icon.pixmap(32).size(), QSize(32, 32));
    }

    // What a later start brings forward: the open modal dialog (the login dialog during the login), else the main
    // window restored; nothing while the main window has not been shown yet.
    void raiseTarget()
    {
        TfrmScanMain mainWindow;
        QCOMPARE(raiseRunningInstance(&mainWindow), nullptr);
        QVERIFY(!mainWindow.isVisible());

        // Starting minimized makes the restore visible in the check below; the dialog is treated
        // the same way.
        mainWindow.showMinimized();
        QVERIFY(mainWindow.isMinimized());
        QCOMPARE(raiseRunningInstance(&mainWindow), &mainWindow);
        QVERIFY(!mainWindow.isMinimized());

        // Declared after its parent, so it is destroyed first and the window does not try to
        // delete a stack object.
        QDialog dialog(&mainWindow);
        dialog.setObjectName(QStringLiteral("dlgModal"));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        // Modality may take effect only after events are processed, so this polls instead of
        // checking once.
        QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);
        dialog.showMinimized();
        QCOMPARE(raiseRunningInstance(&mainWindow), &dialog);
        QVERIFY(!dialog.isMinimized());
    }

    // A second start asks the first to come forward and ends; a first instance that was killed leaves its socket
    // behind, and the next start still becomes the first. The socket lives in the user's own runtime folder, never in
    // the shared temp folder, where another user could take its name first.
    void secondStartRaisesFirst()
    {
        // Separate folders show where the socket is created; all four instances share both, so
        // they compete for the same one.
        QTemporaryDir temp, runtime;
        QVERIFY(temp.isValid() && runtime.isValid());
        // Qt lists sockets only under QDir::System; without it the folder would look empty even
        // with one present.
        const auto files = [](const QTemporaryDir &dir) {
            return QDir(dir.path()).entryList(QDir::System | QDir::Files | QDir::Hidden);
        };
        {
            Instance first(temp.path(), runtime.path());
            QVERIFY2(first.waitForLine("first"), qPrintable(first.stderrText()));
            QCOMPARE(files(temp), QStringList());

            Instance second(temp.path(), runtime.path());
            QVERIFY(second.waitForExit());
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(second.lines(), QList<QByteArray>{"second"});
            QVERIFY2(first.waitForLine("raised dlgInstanceProbe normal"), first.lines().join('/').constData());

            first.kill();
        }
        QVERIFY(!files(runtime).isEmpty()); // the dead one's socket
        QCOMPARE(files(temp), QStringList());

        // Runs against the leftover socket: it must report "first", not take the dead instance for
        // a live one.
        Instance next(temp.path(), runtime.path());
        QVERIFY2(next.waitForLine("first"), qPrintable(next.stderrText()));
        // Shows that the replacement really answers later starts, beyond merely printing "first".
        Instance another(temp.path(), runtime.path());
        QVERIFY(another.waitForExit());
        QCOMPARE(another.lines(), QList<QByteArray>{"second"});
        QVERIFY(next.waitForLine("raised dlgInstanceProbe normal"));
    }
};

// Supplies the main function and the application object the widgets need.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
