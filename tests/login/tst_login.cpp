/*
 * Tests the login at two levels. The rules for accounts, forced password changes and the first
 * administrator are checked by calling the login functions directly on a test database, partly
 * with a simple replacement for the password hash. The dialog tests call the HrLogin export of the
 * real library, which blocks while its windows are open, so a ModalScript made beforehand fills
 * them in from a timer. Results are then read from the login record, the returned connection, the
 * collected messages and the database itself.
 */
#include "hrlogin.h"
#include "logincheck.h"
#include "logindialog.h"
#include "testsupport.h"

#include "db/connection.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>

using namespace vlogin;

namespace {

// The server time of the refusal tests. With a fixed clock the validity limits can be tested one
// second to either side, and the default period of UserRow runs from 2024-04-10 to 2024-06-09.
const QDateTime kNow(QDate(2024, 5, 10), QTime(9, 30, 0));

// A stand-in for the password library where the hash itself does not matter.
Passwords plainPasswords()
{
    // Stored values in the tests are written to match this form: the password pw is stored as
    // h:pw. An empty stored value fits no password, since even an empty one becomes "h:".
    Passwords p;
    p.encrypt = [](const QString &pw) { return QStringLiteral("h:") + pw; };
    p.verify = [](const QString &pw, const QString &stored) { return stored == QStringLiteral("h:") + pw; };
    return p;
}

// Turns a table into comparable text, one string for each row in the order of Autoid. Taken before
// and after a login, two equal snapshots show that no row was added, removed or changed. The table
// name becomes part of the statement, so it has to be a fixed name from the test.
QStringList snapshot(vdb::Connection &c, const QString &table)
{
    QStringList rows;
    QSqlQuery q = c.exec(QStringLiteral("SELECT * FROM %1 ORDER BY Autoid").arg(table));
    while (q.next()) {
        QStringList values;
        // NULL gets a mark of its own, so a change between NULL and an empty string still shows.
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// The defaults describe an account that may log in at kNow, so a test sets only the one thing that
// should stop it.
struct UserRow
{
    QString login;
    QString stored;
    // Variants rather than integers, so that a flag can also be stored as NULL.
    QVariant locked = 0, disabled = 0, always = 0;
    QDateTime start = kNow.addDays(-30), end = kNow.addDays(30);
};

// The values are bound by position and must stay in the order of the columns. Dates go through the
// connection's own bindDateTime, since the same rows are written to both engines.
void insertUser(vdb::Connection &c, const UserRow &u)
{
    c.exec(
        QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, Locked, DisabledStatus, EnableAlways,"
                       " StartDate, EndDate, EnableDel) VALUES ('员工', ?, ?, ?, ?, ?, ?, ?, 1)"),
        {u.login, u.stored, u.locked, u.disabled, u.always, c.bindDateTime(u.start), c.bindDateTime(u.end)});
}

// Answers the modal windows of a run as they come up, by their object names; a step that never comes up ends the
// run by closing every modal window, so no test can hang.
class ModalScript : public QObject
{
public:
    using Step = std::pair<QString, std::function<void(QWidget *)>>;
    // The 30 seconds begin here, so the script is made just before the call that opens the
    // dialogs. The timer fires from the event loop that a modal dialog runs, which is how steps
    // are carried out while the test itself is blocked in HrLogin.
    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
        , m_deadline(30000)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(20);
    }
    // True once the last step has been taken from the list. After a run that stalled, pending()
    // names the window that did not come up.
    bool finished() const { return m_steps.isEmpty(); }
    QString pending() const { return m_steps.isEmpty() ? QString() : m_steps.first().first; }

private:
    // Only the first step is compared with the active modal window; a window of another name is
    // left alone until the deadline. Successive steps may name the same window, as when the login
    // dialog stays open after a refusal.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!m_steps.isEmpty() && modal && modal->objectName() == m_steps.first().first) {
            // Run from the event loop, not from this timer: a step may open the next modal window, and a timer is
            // not fired again while its own handler still runs.
            const Step step = m_steps.takeFirst();
            // The window may be destroyed before the queued step runs. The pointer is then null
            // and the step is passed over.
            QPointer<QWidget> target(modal);
            QTimer::singleShot(0, this, [step, target] {
                if (target)
                    step.second(target);
            });
            return;
        }
        // Closing the windows lets the blocked call return. The steps left in the list make
        // finished() false, so the test fails with the missing window's name. A script with no
        // steps left polls up to this point too and would close a modal window then, so a run has
        // to end within the 30 seconds.
        if (m_deadline.hasExpired()) {
            while (QWidget *w = QApplication::activeModalWidget())
                w->close();
            m_timer.stop();
        }
    }

    QList<Step> m_steps;
    QDeadlineTimer m_deadline;
    QTimer m_timer;
};

// Most calls want a line edit, hence the default type. A missing child ends the whole test program
// with its name, which is easier to trace than a null pointer used inside a step.
template <typename T = QLineEdit> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s in %s", name, qPrintable(w->objectName()));
    return c;
}

// Returns only when the button's handlers are done. If a handler opens another modal window, that
// is after the window has closed, so a later step may run inside this call.
void click(QWidget *w, const char *button)
{
    child<QPushButton>(w, button)->click();
}

// Fills the database part of the login dialog for the test database behind `c`.
// The test server takes passwords only; the user types the one libpq's password file holds for the server's user.
QString typedDbPassword()
{
    // Reads lines of the form host:port:database:user:password and takes the first whose user
    // fits; host, port and database are not compared. A line that does not split into exactly five
    // parts is passed over, including one with an escaped colon in the password. Without a
    // readable file or a fitting line a fixed text is typed.
    QFile f(qEnvironmentVariable("PGPASSFILE"));
    const QString user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(':');
            if (fields.size() == 5 && QString::fromUtf8(fields.at(3)) == user)
                return QString::fromUtf8(fields.at(4));
        }
    }
    return QStringLiteral("typed-db-secret");
}

// The target is the engine's name, a colon and the database. mid(7) cuts off "sqlite:" and mid(9)
// cuts off "postgres:", so postgres:velmora_nowhere leaves velmora_nowhere. Anything that does not
// start with "sqlite:" is taken as a server database.
void chooseDatabase(QWidget *dialog, const QString &target)
{
    if (target.startsWith(QLatin1String("sqlite:"))) {
        child<QComboBox>(dialog, "cbDatabase")->setCurrentIndex(0);
        child(dialog, "edtDatabaseFile")->setText(target.mid(7));
    } else {
        child<QComboBox>(dialog, "cbDatabase")->setCurrentIndex(1);
        child(dialog, "edtServer")->setText(qEnvironmentVariable("VELMORA_PG_HOST"));
        child<QSpinBox>(dialog, "spnPort")->setValue(qEnvironmentVariableIntValue("VELMORA_PG_PORT"));
        child(dialog, "edtDatabaseName")->setText(target.mid(9));
        child(dialog, "edtDbUser")->setText(qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres")));
        child(dialog, "edtDbPassword")->setText(typedDbPassword());
    }
}

// One attempt at the login dialog. The texts are captured by value because the step runs later,
// from the event loop, when the caller's temporaries are gone.
ModalScript::Step loginStep(const QString &target, const QString &name, const QString &password)
{
    return {QStringLiteral("frmLogin"), [=](QWidget *w) {
                chooseDatabase(w, target);
                child(w, "edtLoginName")->setText(name);
                child(w, "edtPassword")->setText(password);
                click(w, "btnOK");
            }};
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private:
    // Resolved once in initTestCase and used by the dialog tests.
    HrLoginFn m_hrLogin = nullptr;
    // The password functions that fit the exported login: a hash made with them is accepted by the
    // dialog, which the h: form of plainPasswords is not meant for.
    Passwords m_vesker;

    // The settings object is made only to learn its path. Format, organisation and application
    // name must be those the dialog saves under, or the tests would look at another file.
    QString settingsFile()
    {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Login"))
            .fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before settingsFile() is first called: test mode moves the user's
        // configuration folder, so the remove below deletes a test file and not the settings of
        // whoever runs the tests.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(settingsFile());
        // The local QLibrary may go out of scope, because its destructor does not unload the
        // library and the resolved function stays valid.
        QLibrary login(QStringLiteral("%1/libLogin.so").arg(qEnvironmentVariable("VELMORA_LIBDIR")));
        QVERIFY2(login.load(), qPrintable(login.errorString()));
        m_hrLogin = reinterpret_cast<HrLoginFn>(login.resolve("HrLogin"));
        QVERIFY(m_hrLogin);
        QString error;
        QVERIFY2(veskerPasswords(&m_vesker, &error), qPrintable(error));
    }
    void init() { vui::Messages::setScripted(true); }
    void cleanupTestCase() { QFile::remove(settingsFile()); }

    // Who may log in. A refusal changes no row; the password is checked before the state of the account is told.
    void refusals_data()
    {
        // Each row gives what is typed and the message expected; the accounts themselves are
        // inserted in refusals().
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: accepted
        const QStringList engines = {QStringLiteral("sqlite"), QStringLiteral("postgres")};
        for (const QString &engine : engines) {
            // Without a server the PostgreSQL rows are left out, unless VELMORA_REQUIRE_PG is a
            // nonzero number. They are then added all the same, so a missing server is not passed
            // over in silence.
            if (engine == QLatin1String("postgres") && qEnvironmentVariableIsEmpty("VELMORA_PG_HOST") &&
                !qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
                continue;
            auto row = [&](const char *tag, const char *name, const char *pw, const QString &message) {
                QTest::addRow("%s/%s", qPrintable(engine), tag)
                    << engine << QString::fromUtf8(name) << QString::fromUtf8(pw) << message;
            };
            row("accepted", "lisi", "pw-lisi", QString());
            // The account is stored as LiSi with the password pw-lisi, so spaces around both
            // entries have to be dropped and the name compared without regard to case.
            row("other letter case, spaces", "  LiSi ", " pw-lisi ", QString());
            row("wrong password", "lisi", "pw-wrong", text::wrong);
            // The same text as for a wrong password, so the message does not tell whether the name
            // exists.
            row("unknown user", "nobody", "pw-lisi", text::wrong);
            row("empty name", "  ", "pw-lisi", text::noName);
            row("locked", "locked", "pw", text::locked);
            row("locked, wrong password", "locked", "bad", text::wrong);
            row("disabled", "disabled", "pw", text::disabled);
            row("expired", "expired", "pw", text::expired);
            row("not yet valid", "future", "pw", text::notYet);
            // The period of this account ended a year before kNow; EnableAlways has to outweigh
            // it.
            row("never expires", "always", "pw", QString());
            // Locked, DisabledStatus and EnableAlways are NULL here and must count as not set.
            row("flags missing", "nullflags", "pw", QString());
            // An empty entry must not pass as equal to an empty stored password.
            row("no stored password", "nopw", "", text::wrong);
        }
    }
    void refusals()
    {
        QFETCH(QString, engine);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        auto c = vtest::openTestDatabase(engine);
        c->setServerClock([] { return kNow; });
        insertUser(*c, {QStringLiteral("LiSi"), QStringLiteral("h:pw-lisi")});
        UserRow locked{QStringLiteral("locked"), QStringLiteral("h:pw")};
        locked.locked = 1;
        insertUser(*c, locked);
        UserRow disabled{QStringLiteral("disabled"), QStringLiteral("h:pw")};
        disabled.disabled = 1;
        insertUser(*c, disabled);
        UserRow expired{QStringLiteral("expired"), QStringLiteral("h:pw")};
        // Valid until 9:29:59 with the clock at 9:30:00. The account "future" below begins at
        // 9:30:01, so each limit is missed by one second.
        expired.end = kNow.addSecs(-1);
        insertUser(*c, expired);
        UserRow future{QStringLiteral("future"), QStringLiteral("h:pw")};
        future.start = kNow.addSecs(1);
        insertUser(*c, future);
        UserRow always{QStringLiteral("always"), QStringLiteral("h:pw")};
        always.always = 1;
        always.end = kNow.addYears(-1);
        insertUser(*c, always);
        UserRow nullFlags{QStringLiteral("nullflags"), QStringLiteral("h:pw")};
        // A typed null variant, which is bound as an SQL NULL.
        nullFlags.locked = nullFlags.disabled = nullFlags.always = QVariant(QMetaType(QMetaType::Int));
        insertUser(*c, nullFlags);
        insertUser(*c, {QStringLiteral("nopw"), QString()});
        // Taken after the last insert. The comparison at the end also runs for accepted logins, so
        // a successful login must leave ScanUser as it was too.
        const QStringList before = snapshot(*c, QStringLiteral("ScanUser"));

        LoginCheck check(*c, plainPasswords());
        // The accounts inserted above are enough: the administrator is asked for only while there
        // are no users.
        QVERIFY(!check.needsAdministrator());
        const LoginResult result = check.login(name, password);
        QCOMPARE(result.message, message);
        QCOMPARE(result.ok, message.isEmpty());
        if (result.ok) {
            QCOMPARE(result.loginName.toUpper(), name.trimmed().toUpper()); // the stored spelling
            // The id is looked up by the returned name, so name and id have to belong to the same
            // row.
            QCOMPARE(
                result.userId,
                c->scalar(QStringLiteral("SELECT Autoid FROM ScanUser WHERE LoginId = ?"), {result.loginName}).toInt());
        } else {
            QCOMPARE(result.userId, 0);
        }
        QCOMPARE(snapshot(*c, QStringLiteral("ScanUser")), before);
    }

    // On a database without users the administrator is set up once, with a password typed twice; never again after.
    // A user who must change the password at this login is held until the password dialog stored a new one; a user
    // who may not change it is never held.
    void passwordChangeAtLogin_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nextLogin");
        QTest::addColumn<int>("noChange");
        QTest::addColumn<bool>("dialogChanges");
        QTest::addColumn<bool>("dialogShown");
        QTest::addColumn<bool>("passes");
        const QStringList engines =
            qEnvironmentVariableIsSet("VELMORA_PG_HOST") || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG")
                ? QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres")}
                : QStringList{QStringLiteral("sqlite")};
        // In the last case the user should change the password but may not; the login then passes
        // without the dialog, as nobody could ever satisfy the demand.
        for (const QString &e : engines) {
            // Returns a pointer because a lambda without a declared return type would return the
            // QTestData by value, and that type cannot be copied. The rows below dereference it to
            // append their values.
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(e + QLatin1Char(' ') + QLatin1String(name)));
            };
            *row("not asked") << e << 0 << 0 << false << false << true;
            *row("changed") << e << 1 << 0 << true << true << true;
            *row("cancelled") << e << 1 << 0 << false << true << false;
            *row("may not change") << e << 1 << 1 << false << false << true;
        }
    }
    void passwordChangeAtLogin()
    {
        QFETCH(QString, engine);
        QFETCH(int, nextLogin);
        QFETCH(int, noChange);
        QFETCH(bool, dialogChanges);
        QFETCH(bool, dialogShown);
        QFETCH(bool, passes);
        auto db = vtest::openTestDatabase(engine);
        const qint64 id = db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, DravokNextLogin, DisableChagePW) "
                           "VALUES ('张三', 'zs', ?, ?)"),
            {nextLogin, noChange});
        bool shown = false;
        // The callback takes the place of the password dialog and returns nothing, so the outcome
        // has to be read from the database: a cleared DravokNextLogin lets the user in, one still
        // at 1 after the dialog refuses.
        const bool ok = passesPasswordChange(*db, std::int32_t(id), [&] {
            shown = true;
            if (dialogChanges)
                db->exec(QStringLiteral("UPDATE ScanUser SET DravokNextLogin = 0 WHERE Autoid = ?"), {id});
        });
        QCOMPARE(shown, dialogShown);
        QCOMPARE(ok, passes);
    }

    void administratorSetUp_data() { vtest::engines(); }
    // Follows the set-up in order on one database: refused attempts that leave nothing behind, the
    // successful one with its rows, and the refusal of a second administrator.
    void administratorSetUp()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        LoginCheck check(*c, plainPasswords());
        QVERIFY(check.needsAdministrator());
        QCOMPARE(check.createAdministrator(QStringLiteral("secret1"), QStringLiteral("secret2")).message,
                 text::adminMismatch);
        // Three characters are refused and the seven of secret1 are accepted below; the test does
        // not pin the exact minimum.
        QCOMPARE(check.createAdministrator(QStringLiteral("abc"), QStringLiteral("abc")).message, text::adminTooShort);
        // Neither a user nor a group may remain from the refused attempts, or the set-up could not
        // be started again.
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM ScanUser")).toInt(), 0);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM WorkGroup")).toInt(), 0);

        // The two entries differ only in outer spaces and count as equal. The stored value checked
        // below is h:secret1, so the spaces are dropped before hashing.
        const LoginResult made = check.createAdministrator(QStringLiteral("secret1 "), QStringLiteral(" secret1"));
        QVERIFY2(made.ok, qPrintable(made.message));
        QCOMPARE(made.loginName, QStringLiteral("KOVER"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT AdministratorLogin FROM SysParam")).toString(),
                 QStringLiteral("KOVER"));
        // The values are read by position below: 3 is WorkGroupId and 7 is Autoid. A column added
        // in the middle would shift them.
        QSqlQuery user = c->exec(QStringLiteral("SELECT LoginId, UserPassword, EnableDel, WorkGroupId, Locked,"
                                                " DisabledStatus, EnableAlways, Autoid FROM ScanUser"));
        QVERIFY(user.next());
        QCOMPARE(user.value(0).toString(), QStringLiteral("KOVER"));
        QCOMPARE(user.value(1).toString(), QStringLiteral("h:secret1"));
        QCOMPARE(user.value(2).toInt(), 0); // built in: cannot be deleted
        QCOMPARE(user.value(7).toInt(), made.userId);
        QSqlQuery group = c->exec(QStringLiteral("SELECT Autoid, ParentId, WorkgroupId, EnableDel FROM WorkGroup"));
        QVERIFY(group.next());
        // The user is tied to the group by WorkgroupId, which holds the group's own Autoid as
        // text. ParentId holds the same number, so a top-level group is its own parent.
        QCOMPARE(user.value(3).toString(), group.value(2).toString());
        QCOMPARE(group.value(2).toString(), group.value(0).toString());
        QCOMPARE(group.value(1).toInt(), group.value(0).toInt()); // a top-level group
        QCOMPARE(group.value(3).toInt(), 0);
        QVERIFY(!group.next());

        // The same LoginCheck object must notice the new user, so the answer cannot be one kept
        // from the first call. The second attempt uses a valid password and is refused only
        // because a user exists.
        QVERIFY(!check.needsAdministrator());
        QVERIFY(check.login(QStringLiteral("kover"), QStringLiteral("secret1")).ok);
        QCOMPARE(check.createAdministrator(QStringLiteral("another1"), QStringLiteral("another1")).message,
                 text::adminExists);
        QCOMPARE(c->scalar(QStringLiteral("SELECT count(*) FROM ScanUser")).toInt(), 1);
    }

    // The export with its dialog: the first start sets up the administrator, who then logs in; the connection lands
    // in the host's field and the record names the user. The choice of database is remembered, no password is.
    void dialogFirstStart_data() { vtest::engines(); }
    void dialogFirstStart()
    {
        QFETCH(QString, engine);
        auto c = vtest::openTestDatabase(engine);
        // The dialog opens a connection of its own to this database, while c stays open to check
        // what it wrote.
        const QString target = vtest::describeForChild(*c);

        // With no users in the table, the name and password of the first step do not matter:
        // pressing OK leads to the administrator's set-up. The login dialog then comes back with
        // KOVER already filled in.
        ModalScript script({loginStep(target, QStringLiteral("whoever"), QStringLiteral("x")),
                            {QStringLiteral("frmAdminSetup"),
                             [](QWidget *w) {
                                 child(w, "edtAdminPassword")->setText(QStringLiteral("管理员密码1"));
                                 child(w, "edtAdminPassword2")->setText(QStringLiteral("管理员密码1"));
                                 click(w, "btnOK");
                             }},
                            {QStringLiteral("frmLogin"), [](QWidget *w) {
                                 QCOMPARE(child(w, "edtLoginName")->text(), QStringLiteral("KOVER"));
                                 child(w, "edtPassword")->setText(QStringLiteral("管理员密码1"));
                                 click(w, "btnOK");
                             }}});
        TLoginRecord record;
        // Filled with a pattern instead of zeros, so a field the export failed to write would not
        // pass as a plausible value.
        std::memset(&record, 0xAB, sizeof record);
        vdb::Connection *connection = nullptr;
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        QVERIFY2(script.finished(), qPrintable(script.pending()));
        // The connection handed out belongs to the caller, who has to delete it.
        std::unique_ptr<vdb::Connection> owned(connection);

        QCOMPARE(int(record.LoginOK), 1);
        QVERIFY(owned && owned->isOpen());
        QCOMPARE(record.UserId,
                 c->scalar(QStringLiteral("SELECT Autoid FROM ScanUser WHERE LoginId = 'KOVER'")).toInt());
        QCOMPARE(vtext::fromGbk(record.LoginName, sizeof record.LoginName), QStringLiteral("KOVER"));
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("用户登录|系统管理员“KOVER”已创建，请输入密码登录。")});
        QVERIFY(m_vesker.verify(QStringLiteral("管理员密码1"),
                                c->scalar(QStringLiteral("SELECT UserPassword FROM ScanUser")).toString()));

        // The file is searched as raw bytes, so a password would be found under whatever key it
        // was saved. typedDbPassword() gives the same text that chooseDatabase types for a server.
        QFile settings(settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray saved = settings.readAll();
        QVERIFY(saved.contains(engine.toUtf8()));
        QVERIFY(!saved.contains(typedDbPassword().toUtf8()));
        QVERIFY(!saved.contains(QStringLiteral("管理员密码1").toUtf8()));
    }

    // A database that cannot be reached is reported in plain words first, the driver's own text as the detail; the
    // dialog stays open for another try.
    void dialogConnectionFails_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("plain");
        QTest::newRow("server") << true << text::serverUnreachable;
        QTest::newRow("file") << false << text::fileUnusable;
    }
    void dialogConnectionFails()
    {
        QFETCH(bool, server);
        QFETCH(QString, plain);
        QTemporaryDir dir;
        // The second step finds the login dialog again after the failure and cancels it, which is
        // what ends the call.
        ModalScript script({{QStringLiteral("frmLogin"),
                             [&](QWidget *w) {
                                 if (server) {
                                     // chooseDatabase fills in the port of the test server, so the
                                     // unused port has to be set after it.
                                     chooseDatabase(w, QStringLiteral("postgres:velmora_nowhere"));
                                     child<QSpinBox>(w, "spnPort")->setValue(1); // nothing listens there
                                 } else {
                                     // A folder where the file should be.
                                     chooseDatabase(w, QStringLiteral("sqlite:") + dir.path());
                                 }
                                 child(w, "edtLoginName")->setText(QStringLiteral("KOVER"));
                                 child(w, "edtPassword")->setText(QStringLiteral("x"));
                                 click(w, "btnOK");
                             }},
                            {QStringLiteral("frmLogin"), [](QWidget *w) { click(w, "btnCancel"); }}});
        TLoginRecord record{};
        vdb::Connection *connection = nullptr;
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        QVERIFY2(script.finished(), qPrintable(script.pending()));
        QVERIFY(connection == nullptr);
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        // The parts are caption, plain text and detail. The driver's wording varies, so the detail
        // is only required not to be blank. A "|" inside it would make a fourth part and fail the
        // size check.
        const QStringList parts = shown.first().split(QLatin1Char('|'));
        QCOMPARE(parts.mid(0, 2), (QStringList{text::caption, plain}));
        QVERIFY2(parts.size() == 3 && !parts[2].trimmed().isEmpty(), qPrintable(shown.first()));
    }

    // A mistyped path of the embedded database asks before anything is made: No leaves no folder and no file.
    void dialogMistypedDatabasePath()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/nowhere/velmora.db");
        // Queued before the call, because the question is asked while HrLogin is blocking.
        vui::Messages::pushAnswers({vui::Answer::No});
        ModalScript script({{QStringLiteral("frmLogin"),
                             [&](QWidget *w) {
                                 chooseDatabase(w, QStringLiteral("sqlite:") + file);
                                 child(w, "edtLoginName")->setText(QStringLiteral("KOVER"));
                                 child(w, "edtPassword")->setText(QStringLiteral("x"));
                                 click(w, "btnOK");
                             }},
                            {QStringLiteral("frmLogin"), [](QWidget *w) { click(w, "btnCancel"); }}});
        TLoginRecord record{};
        vdb::Connection *connection = nullptr;
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        QVERIFY2(script.finished(), qPrintable(script.pending()));
        QVERIFY(connection == nullptr);
        // The question shows the path with the platform's separators, so the expected text is
        // converted the same way.
        QCOMPARE(vui::Messages::takeShown(), QStringList{text::caption + QLatin1Char('|') +
                                                         text::newDatabaseFile.arg(QDir::toNativeSeparators(file))});
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/nowhere")));
    }

    // Three refused logins end the login: nothing logged in, no connection handed over, no row changed.
    // Tab walks the user's fields and the buttons first, the database settings after.
    void dialogTabOrder()
    {
        QStringList walked;
        ModalScript script({{QStringLiteral("frmLogin"), [&walked](QWidget *w) {
                                 // Key events and focus need an active window, so the walk waits
                                 // for that before it sets the focus.
                                 w->activateWindow();
                                 QVERIFY(QTest::qWaitForWindowActive(w));
                                 // With the embedded database the file name and the browse button
                                 // are expected in the chain.
                                 child<QComboBox>(w, "cbDatabase")->setCurrentIndex(0); // the embedded database
                                 child(w, "edtLoginName")->setFocus();
                                 // The name is noted before Tab is pressed, so the first entry is
                                 // the starting field. Seven stops and an eighth reading that is
                                 // edtLoginName again show that the chain closes.
                                 for (int i = 0; i < 8; ++i) {
                                     walked.append(QApplication::focusWidget()->objectName());
                                     QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                                 }
                                 click(w, "btnCancel");
                             }}});
        TLoginRecord record{};
        vdb::Connection *connection = nullptr;
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        QVERIFY(script.finished());
        QCOMPARE(walked, (QStringList{"edtLoginName", "edtPassword", "btnOK", "btnCancel", "cbDatabase",
                                      "edtDatabaseFile", "btnBrowse", "edtLoginName"}));
        // This class has no cleanup after each test, so messages left here would turn up in the
        // next test's comparison.
        vui::Messages::takeShown();
    }

    // Uses up the attempts with a wrong password, an unknown name and another wrong password, then
    // logs in once more in a new call, which must start counting afresh.
    void dialogThreeFailures()
    {
        auto c = vtest::openTestDatabase(QStringLiteral("sqlite"));
        // Hashed with m_vesker, since the exported login checks it. EnableAlways is 1, so the row
        // needs no dates.
        c->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, EnableAlways) VALUES"
                               " ('王五', '王五', ?, 1)"),
                {m_vesker.encrypt(QStringLiteral("right-one"))});
        const QStringList before = snapshot(*c, QStringLiteral("ScanUser"));
        const QString target = vtest::describeForChild(*c);
        ModalScript script({loginStep(target, QStringLiteral("王五"), QStringLiteral("wrong-1")),
                            loginStep(target, QStringLiteral("nobody"), QStringLiteral("right-one")),
                            loginStep(target, QStringLiteral("王五"), QStringLiteral("wrong-3"))});
        TLoginRecord record{};
        vdb::Connection *connection = nullptr;
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        QVERIFY(script.finished());
        QCOMPARE(int(record.LoginOK), 0);
        QCOMPARE(record.UserId, 0);
        QVERIFY(connection == nullptr);
        // The third refusal reports tooMany in place of the usual text, not in addition to it.
        QCOMPARE(vui::Messages::takeShown(),
                 (QStringList{QStringLiteral("用户登录|") + text::wrong, QStringLiteral("用户登录|") + text::wrong,
                              QStringLiteral("用户登录|") + text::tooMany}));
        // The refusals leave no trace in ScanUser, neither a counter nor a lock.
        QCOMPARE(snapshot(*c, QStringLiteral("ScanUser")), before);

        // A long Chinese login fills the record's 31 bytes without cutting a character in half.
        const QString longName = QString(20, QChar(0x5F20)); // 20 x 张, 40 bytes in GBK
        c->exec(QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, EnableAlways) VALUES"
                               " ('张', ?, ?, 1)"),
                {longName, m_vesker.encrypt(QStringLiteral("pw-long"))});
        ModalScript again({loginStep(target, longName, QStringLiteral("pw-long"))});
        m_hrLogin(nullptr, nullptr, nullptr, &connection, "", "", false, 3, &record);
        std::unique_ptr<vdb::Connection> owned(connection);
        QCOMPARE(int(record.LoginOK), 1);
        // Fifteen characters take 30 of the 31 bytes. A sixteenth would need 32, so it is left out
        // whole.
        QCOMPARE(vtext::fromGbk(record.LoginName, sizeof record.LoginName), QString(15, QChar(0x5F20)));
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
