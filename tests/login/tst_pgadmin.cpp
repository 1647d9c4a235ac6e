// The shared server as a factory's administrator sets it up: the commands of the README, run as they stand, on the
// test server (which takes passwords only), then the program working as the ordinary roles they make.

#include "logincheck.h"
#include "testsupport.h"

#include "db/connection.h"
#include "db/schema.h"
#include "fielddefs.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vlogin;

namespace {

// Stands in for the real password functions with a plain prefix, so "secret1" is stored as
// "h:secret1" and verify just rebuilds that text and compares it. One LoginCheck stores what
// another one later verifies, so every check on the same database has to be given this same pair.
Passwords plainPasswords()
{
    Passwords p;
    p.encrypt = [](const QString &pw) { return QStringLiteral("h:") + pw; };
    p.verify = [](const QString &pw, const QString &stored) { return stored == QStringLiteral("h:") + pw; };
    return p;
}

// The indented lines that follow `<!-- checked: NAME -->` in the README.
QStringList readmeBlock(const QString &name)
{
    // The path is put together at compile time, so the README is found whatever the working
    // directory. An unreadable file gives the same empty list as a missing marker, and
    // initTestCase turns both into a failure.
    QFile f(QStringLiteral(VELMORA_SOURCE_DIR "/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // The marker must be the whole line: an indent or a trailing space would make indexOf answer
    // -1.
    const int at = lines.indexOf(QStringLiteral("<!-- checked: %1 -->").arg(name));
    QStringList block;
    for (int i = at + 1; at >= 0 && i < lines.size() && lines.at(i).startsWith(QLatin1String("    ")); ++i)
        block << lines.at(i).trimmed();
    return block;
}

} // namespace

// The slots run in the order of their declaration and build on each other:
// ownerRoleCreatesAndFinds makes the roles' database and its administrator, and the clerk, SSL and
// backup slots use them. Only embeddedOnlineBackup brings a database of its own. Commands from the
// README pass through substitute, then psql for SQL or shell for whole command lines, while openAs
// connects the way the program does.
class TestPgAdmin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void ownerRoleCreatesAndFinds();
    void grantedRoleWorksAsClerk();
    void sslRequiredIsRefusedClearly();
    void backupAndRestore();
    void embeddedOnlineBackup();

private:
    QString substitute(QString line) const;
    void psql(const QString &database, const QString &sql);
    void shell(const QString &command);
    std::unique_ptr<vdb::Connection> openAs(const QString &role, const QString &password, const QString &database);

    // Holds the password file, the dump and the SQLite copy, and takes them away with it when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    QString m_host, m_port, m_suffix, m_passFile;
    // An empty m_database tells cleanupTestCase that setup ended before any name was chosen.
    QString m_owner, m_clerk, m_database, m_restored;
    // Id128 gives 32 hex digits without braces or dashes, so the password can stand in SQL, in a
    // shell command and in the colon-separated password file without escaping.
    const QString m_ownerPassword = QUuid::createUuid().toString(QUuid::Id128);
    const QString m_clerkPassword = QUuid::createUuid().toString(QUuid::Id128);
    // Empty until embeddedOnlineBackup sets it; substitute puts it in place of the README's
    // database path.
    QString m_sqliteFile;
};

void TestPgAdmin::initTestCase()
{
    // A skip in initTestCase skips every slot of the class, the SQLite backup too.
    if (!vtest::engineNames().contains(QStringLiteral("postgres")))
        QSKIP("no PostgreSQL server");
    QVERIFY(m_dir.isValid());
    m_host = qEnvironmentVariable("VELMORA_PG_HOST");
    m_port = qEnvironmentVariable("VELMORA_PG_PORT", QStringLiteral("5432"));
    // Twelve hex digits behind a lower-case prefix make a valid SQL name that needs no quotes, and
    // PostgreSQL's folding to lower case leaves it unchanged.
    m_suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    m_owner = QStringLiteral("vo_") + m_suffix;
    m_clerk = QStringLiteral("vc_") + m_suffix;
    m_database = QStringLiteral("vd_") + m_suffix;
    m_restored = QStringLiteral("vr_") + m_suffix;
    // libpq's password file: the superuser's line of the test server, and the lines of the roles made here.
    m_passFile = m_dir.filePath(QStringLiteral("pgpass"));
    QFile out(m_passFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // With PGPASSFILE unset the open fails, and the file holds only the lines of the two new
    // roles.
    QFile in(qEnvironmentVariable("PGPASSFILE"));
    if (in.open(QIODevice::ReadOnly))
        out.write(in.readAll());
    // The fields are host:port:database:user:password. The star covers both the database and its
    // restored copy. The leading line break keeps the first new entry apart from a copied file
    // that does not end in one.
    out.write(QStringLiteral("\n%1:%2:*:%3:%4\n%1:%2:*:%5:%6\n")
                  .arg(m_host, m_port, m_owner, m_ownerPassword, m_clerk, m_clerkPassword)
                  .toUtf8());
    out.close();
    // On Unix libpq ignores a password file that group or others can read.
    QFile::setPermissions(m_passFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A renamed or lost marker has to fail here: the later loops over an empty block would run no
    // command and report nothing themselves.
    for (const char *name : {"create", "clerk", "backup", "sqlite-backup"})
        QVERIFY2(!readmeBlock(QString::fromLatin1(name)).isEmpty(), name);
}

// Qt Test calls this even after initTestCase skipped or failed, so it cannot count on a finished
// setup.
void TestPgAdmin::cleanupTestCase()
{
    if (m_database.isEmpty())
        return;
    // An error while dropping is swallowed and does not change the test result. What stays behind
    // cannot clash with a later run, whose names have another suffix.
    try {
        vdb::PgParams p;
        p.host = m_host;
        p.port = m_port.toInt();
        p.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
        // PostgreSQL will not drop the database a session is connected to, hence the maintenance
        // database.
        p.database = QStringLiteral("postgres");
        auto admin = vdb::Connection::openPostgres(p);
        // Databases go before roles, because a role that still owns objects or holds privileges
        // cannot be dropped. FORCE ends sessions that are still open, and IF EXISTS covers a run
        // that stopped before creating everything.
        for (const QString &db : {m_database, m_restored})
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
        for (const QString &role : {m_clerk, m_owner})
            admin->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
    } catch (...) {
    }
}

// The README's names, made unique to this run (roles belong to the whole server), and its placeholders filled in.
QString TestPgAdmin::substitute(QString line) const
{
    // The quotes are part of the placeholder, so only the SQL literal is replaced and not the same
    // words elsewhere in a line.
    line.replace(QStringLiteral("'owner-password'"), QStringLiteral("'%1'").arg(m_ownerPassword));
    line.replace(QStringLiteral("'clerk-password'"), QStringLiteral("'%1'").arg(m_clerkPassword));
    line.replace(QStringLiteral("velmora_owner"), m_owner);
    line.replace(QStringLiteral("velmora_clerk"), m_clerk);
    line.replace(QStringLiteral("velmora_restored"), m_restored);
    // The database's name, not the file names that begin with it.
    line.replace(QRegularExpression(QStringLiteral("\\bvelmora\\b(?![-._])")), m_database);
    // The file paths go in after the database name was replaced, so a directory that happens to
    // contain that word is left alone.
    line.replace(QStringLiteral("velmora.dump"), m_dir.filePath(QStringLiteral("velmora.dump")));
    line.replace(QStringLiteral("~/.local/share/Velmora/velmora.db"), m_sqliteFile);
    line.replace(QStringLiteral("velmora-copy.db"), m_dir.filePath(QStringLiteral("velmora-copy.db")));
    line.replace(QStringLiteral("SERVER"), m_host);
    return line;
}

void TestPgAdmin::shell(const QString &command)
{
    QProcess p;
    // The child keeps the whole environment, PATH included, and gets two settings on top. A README
    // command that names no port or password thus still reaches the test server.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPORT"), m_port);
    env.insert(QStringLiteral("PGPASSFILE"), m_passFile);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
    // False after two minutes, and also when bash could not be started. QVERIFY2 returns from this
    // function only, so callers that run several commands must ask QTest::currentTestFailed()
    // before the next one.
    QVERIFY2(p.waitForFinished(120000), qPrintable(command));
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
             qPrintable(command + QLatin1Char('\n') + QString::fromUtf8(p.readAllStandardError())));
}

void TestPgAdmin::psql(const QString &database, const QString &sql)
{
    // -X leaves out the user's psqlrc. -w makes a missing password an error at once instead of a
    // prompt nobody answers. ON_ERROR_STOP turns an SQL error into a failure status, which shell
    // checks.
    QStringList args = {QStringLiteral("psql"),
                        QStringLiteral("-X"),
                        QStringLiteral("-w"),
                        QStringLiteral("-v"),
                        QStringLiteral("ON_ERROR_STOP=1"),
                        QStringLiteral("-h"),
                        m_host,
                        QStringLiteral("-U"),
                        qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres")),
                        QStringLiteral("-d"),
                        database,
                        QStringLiteral("-c"),
                        sql};
    // Quotes every argument for bash. A quote inside closes the string, adds an escaped quote and
    // opens it again: PASSWORD 'ab' becomes 'PASSWORD '\''ab'\'''. Without this the shell would
    // eat the quotes of the SQL literals.
    for (QString &a : args)
        a = QLatin1Char('\'') + a.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    shell(args.join(QLatin1Char(' ')));
}

std::unique_ptr<vdb::Connection> TestPgAdmin::openAs(const QString &role, const QString &password,
                                                     const QString &database)
{
    vdb::PgParams p;
    p.host = m_host;
    p.port = m_port.toInt();
    p.user = role;
    p.password = password;
    p.database = database;
    return vdb::Connection::openPostgres(p);
}

void TestPgAdmin::ownerRoleCreatesAndFinds()
{
    for (const QString &sql : readmeBlock(QStringLiteral("create"))) {
        // Run in the postgres database, since the one these commands create does not exist yet.
        psql(QStringLiteral("postgres"), substitute(sql));
        // A failed check inside psql or shell only left that function; without this test the next
        // command would run on a half-made setup.
        if (QTest::currentTestFailed())
            return;
    }
    auto first = openAs(m_owner, m_ownerPassword, m_database);
    // One of the three rights would be enough to make the OR true, so false proves that what
    // follows works without server-wide powers.
    QCOMPARE(first
                 ->scalar(QStringLiteral("SELECT rolsuper OR rolcreatedb OR rolcreaterole FROM pg_roles "
                                         "WHERE rolname = current_user"))
                 .toBool(),
             false);
    vdb::installSchema(*first);
    LoginCheck setup(*first, plainPasswords());
    QVERIFY(setup.needsAdministrator());
    // The password set here is the one the clerk and restore slots log in with later.
    QVERIFY(setup.createAdministrator(QStringLiteral("secret1"), QStringLiteral("secret1")).ok);

    // A later client, or a later start of the program, finds the tables and the administrator.
    auto later = openAs(m_owner, m_ownerPassword, m_database);
    vdb::installSchema(*later);
    LoginCheck check(*later, plainPasswords());
    QVERIFY(!check.needsAdministrator());
    QVERIFY(check.login(check.administratorLogin(), QStringLiteral("secret1")).ok);
}

void TestPgAdmin::grantedRoleWorksAsClerk()
{
    for (const QString &sql : readmeBlock(QStringLiteral("clerk"))) {
        // Run inside the new database: privileges on tables belong to the database the session is
        // connected to.
        psql(m_database, substitute(sql));
        if (QTest::currentTestFailed())
            return;
    }
    auto clerk = openAs(m_clerk, m_clerkPassword, m_database);
    // Every start runs the schema step; on a complete database it must ask nothing of an owner.
    vdb::installSchema(*clerk);
    LoginCheck check(*clerk, plainPasswords());
    QVERIFY(check.login(check.administratorLogin(), QStringLiteral("secret1")).ok);
    // Getting an id back shows that the role can write rows as well as read them.
    const qint64 id = clerk->insertReturningId(
        QStringLiteral("INSERT INTO SysLog (Computer, Operator, OperateWin, UserAction, OperateDate) "
                       "VALUES ('test', 'KOVER', 'test', 'Open', LOCALTIMESTAMP)"));
    QVERIFY(id > 0);

    // A schema change the role may not make: a clear message, and the definition stays as it was.
    const int tableId = int(vtest::userColumnsTableId(*clerk, QStringLiteral("Product")));
    fielddefs::Definition def;
    def.fieldCaption = QStringLiteral("颜色");
    def.fieldType = QStringLiteral("Varchar");
    def.fieldSize = 20;
    def.sortId = 1;
    // Recording the definition is an ordinary insert the clerk may do. The table itself is changed
    // only by syncDefinition, and PostgreSQL lets only a table's owner alter it.
    const qint64 definition = fielddefs::addDefinition(*clerk, tableId, def);
    // Stays empty if nothing is thrown, so a sync that wrongly succeeds fails the check on the
    // message.
    QString message;
    try {
        fielddefs::syncDefinition(*clerk, definition);
    } catch (const vdb::DbError &e) {
        message = e.text();
    }
    QVERIFY2(message.contains(QStringLiteral("无权")), qPrintable(message));
    QVERIFY(fielddefs::pendingDefinitions(*clerk).contains(definition));
    // The column name was not given in def, so it is read from the stored row before looking for
    // it in Product.
    const QString column =
        clerk->scalar(QStringLiteral("SELECT FieldName FROM UserColumnsDetail WHERE Autoid = ?"), {definition})
            .toString();
    QVERIFY(!clerk->columnExists(QStringLiteral("Product"), column));
}

void TestPgAdmin::sslRequiredIsRefusedClearly()
{
    // The test server speaks no TLS: libpq's own setting must be honoured and its refusal told, not hidden.
    qputenv("PGSSLMODE", "require");
    QString message;
    try {
        openAs(m_owner, m_ownerPassword, m_database);
    } catch (const vdb::DbError &e) {
        message = e.text();
    }
    // Must come before the checks, which return on failure: a setting left behind would make the
    // later PostgreSQL connections and commands fail too.
    qunsetenv("PGSSLMODE");
    QVERIFY2(message.startsWith(QStringLiteral("连接失败：")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("SSL")), qPrintable(message));
}

void TestPgAdmin::backupAndRestore()
{
    for (const QString &command : readmeBlock(QStringLiteral("backup"))) {
        shell(substitute(command));
        if (QTest::currentTestFailed())
            return;
    }
    auto original = openAs(m_owner, m_ownerPassword, m_database);
    auto restored = openAs(m_owner, m_ownerPassword, m_restored);
    // Compares the logins with their stored passwords, the schema version and the number of
    // rights. ORDER BY inside string_agg is needed because a restore need not give the rows back
    // in the same order.
    for (const QString &sql : {QStringLiteral("SELECT string_agg(LoginId || ':' || UserPassword, ',' ORDER BY Autoid) "
                                              "FROM ScanUser"),
                               QStringLiteral("SELECT count(*) || ':' || max(Version) FROM SchemaVersion"),
                               QStringLiteral("SELECT count(*) FROM PowerList")})
        QCOMPARE(restored->scalar(sql).toString(), original->scalar(sql).toString());
    // The restored copy is a working database for the owner role.
    vdb::installSchema(*restored);
    LoginCheck check(*restored, plainPasswords());
    QVERIFY(check.login(check.administratorLogin(), QStringLiteral("secret1")).ok);
}

void TestPgAdmin::embeddedOnlineBackup()
{
    auto live = vtest::openTestDatabase(QStringLiteral("sqlite"));
    // The description is "sqlite:" followed by the file path; the mid call cuts off the first
    // seven characters.
    m_sqliteFile = vtest::describeForChild(*live).mid(int(qstrlen("sqlite:")));
    LoginCheck setup(*live, plainPasswords());
    QVERIFY(setup.createAdministrator(QStringLiteral("secret1"), QStringLiteral("secret1")).ok);
    // Written to the write-ahead log and not yet checkpointed: the backup must still carry it.
    live->exec(QStringLiteral("UPDATE SysParam SET AdministratorLogin = AdministratorLogin"));
    for (const QString &command : readmeBlock(QStringLiteral("sqlite-backup"))) {
        shell(substitute(command));
        if (QTest::currentTestFailed())
            return;
    }
    // The live connection is still open here, so the copy was made while the database was in use.
    auto copy = vdb::Connection::openSqlite(m_dir.filePath(QStringLiteral("velmora-copy.db")));
    LoginCheck check(*copy, plainPasswords());
    QVERIFY(!check.needsAdministrator());
    QVERIFY(check.login(check.administratorLogin(), QStringLiteral("secret1")).ok);
}

// Makes a main without a GUI, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPgAdmin)
#include "tst_pgadmin.moc"
