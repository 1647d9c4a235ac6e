/*
 * Makes a fresh SQLite file or PostgreSQL database for a test and records it in one process-wide
 * registry under the connection's name. openSecondConnection and describeForChild look the
 * database up there, so they need a connection that was opened here. The PostgreSQL server comes
 * from environment variables, read anew at each use. Creating, dropping and cutting off a
 * PostgreSQL database all go through a separate session on the maintenance database.
 */
#include "testsupport.h"

#include "db/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count (its header comes with clang's runtime, not with gcc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vtest {

namespace {

struct PgServer
{
    QString host, user;
    int port = 5432;
    bool available() const { return !host.isEmpty(); }
};

PgServer pgServer()
{
    PgServer s;
    s.host = qEnvironmentVariable("VELMORA_PG_HOST");
    s.port = qEnvironmentVariableIntValue("VELMORA_PG_PORT");
    // An unset or non-numeric port reads as 0 and becomes 5432.
    if (s.port == 0)
        s.port = 5432;
    s.user = qEnvironmentVariable("VELMORA_PG_USER", QStringLiteral("postgres"));
    return s;
}

vdb::PgParams paramsFor(const QString &database)
{
    const PgServer s = pgServer();
    vdb::PgParams p;
    p.host = s.host;
    p.port = s.port;
    p.user = s.user;
    p.database = database;
    return p;
}

// Databases made by this process, dropped at exit through the maintenance database.
struct Registry
{
    QMutex mutex;
    QHash<QString, QString> sqliteFiles; // connection name -> file
    QHash<QString, QString> pgDatabases; // connection name -> database
    QTemporaryDir tempDir;
    QStringList made;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Runs while the application object still exists (static destructors run after Qt's own statics are gone).
void dropMadeDatabases()
{
    Registry &r = registry();
    if (r.made.isEmpty())
        return;
    try {
        auto admin = vdb::Connection::openPostgres(paramsFor(QStringLiteral("postgres")));
        // FORCE ends sessions still connected, which would otherwise block the drop. The first
        // failure skips the remaining databases, and the catch keeps it from escaping during
        // shutdown.
        for (const QString &db : std::as_const(r.made))
            admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(db));
    } catch (...) {
    }
    // An empty list also makes openTestDatabase register this routine again for the next database
    // it creates.
    r.made.clear();
}

} // namespace

QStringList engineNames()
{
    QStringList names = {QStringLiteral("sqlite")};
    if (pgServer().available() || qEnvironmentVariableIntValue("VELMORA_REQUIRE_PG"))
        names << QStringLiteral("postgres");
    return names;
}

void engines()
{
    QTest::addColumn<QString>("engine");
    for (const QString &name : engineNames())
        QTest::newRow(qPrintable(name)) << name;
}

std::unique_ptr<vdb::Connection> openTestDatabase(const QString &engine, bool withSchema)
{
    std::unique_ptr<vdb::Connection> c;
    Registry &r = registry();
    if (engine == QLatin1String("sqlite")) {
        const QString file =
            r.tempDir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".db"));
        c = vdb::Connection::openSqlite(file);
        QMutexLocker lock(&r.mutex);
        r.sqliteFiles.insert(c->connectionName(), file);
    } else {
        if (!pgServer().available())
            throw vdb::DbError(
                QStringLiteral("PostgreSQL is required (VELMORA_REQUIRE_PG=1) but VELMORA_PG_HOST is not set"));
        // Id128 gives 32 hex digits without hyphens, so the name needs no quoting and, at 35
        // characters, stays below PostgreSQL's 63-byte limit.
        const QString name = QStringLiteral("vt_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        {
            auto admin = vdb::Connection::openPostgres(paramsFor(QStringLiteral("postgres")));
            // template0 accepts an encoding that differs from the one template1 was created with.
            admin->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
        }
        c = vdb::Connection::openPostgres(paramsFor(name));
        QMutexLocker lock(&r.mutex);
        r.pgDatabases.insert(c->connectionName(), name);
        if (r.made.isEmpty())
            qAddPostRoutine(dropMadeDatabases);
        r.made.append(name);
    }
    if (withSchema)
        vdb::installSchema(*c);
    return c;
}

qint64 userColumnsTableId(vdb::Connection &connection, const QString &tableName)
{
    const QVariant id =
        connection.scalar(QStringLiteral("SELECT Autoid FROM UserColumnsMain WHERE TableName = ?"), {tableName});
    if (id.isNull())
        throw vdb::DbError(QStringLiteral("UserColumnsMain does not list ") + tableName);
    return id.toLongLong();
}

std::unique_ptr<vdb::Connection> openSecondConnection(const vdb::Connection &first)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (first.isSqlite()) {
        const QString file = r.sqliteFiles.value(first.connectionName());
        auto c = vdb::Connection::openSqlite(file);
        // Registered too, so the new connection can itself be passed as `first` or to
        // describeForChild.
        r.sqliteFiles.insert(c->connectionName(), file);
        return c;
    }
    const QString db = r.pgDatabases.value(first.connectionName());
    auto c = vdb::Connection::openPostgres(paramsFor(db));
    r.pgDatabases.insert(c->connectionName(), db);
    return c;
}

Outage::Outage(vdb::Connection &db)
    : m_db(db)
{
    if (db.isSqlite()) {
        db.database().close();
        return;
    }
    // A database refuses new sessions only by order of a session elsewhere.
    m_other = vdb::Connection::openPostgres(paramsFor(QStringLiteral("postgres")));
    // The name and process id must be read now, while the session that knows them is still alive.
    m_name = db.scalar(QStringLiteral("SELECT current_database()")).toString();
    const int pid = db.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
    // Refusing new sessions comes before ending the old one; the other way round, a reconnect
    // could slip in between.
    m_other->exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(m_name));
    m_other->exec(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid});
}

Outage::~Outage()
{
    end();
}

void Outage::end()
{
    if (m_ended)
        return;
    // Set before the work, so the destructor does nothing after an explicit end().
    m_ended = true;
    // Null for SQLite, where reopening is enough. On PostgreSQL the database must accept sessions
    // again before reopen() can succeed.
    if (m_other)
        m_other->exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_name));
    QString error;
    QVERIFY2(m_db.reopen(&error), qPrintable(error));
}

QString describeForChild(const vdb::Connection &connection)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // The result is the engine, a colon, then the file path or the database name, as in
    // "postgres:vt_" followed by the digits.
    if (connection.isSqlite())
        return QStringLiteral("sqlite:") + r.sqliteFiles.value(connection.connectionName());
    return QStringLiteral("postgres:") + r.pgDatabases.value(connection.connectionName());
}

void runTwoClients(const std::function<void(int side)> &client)
{
    // Each thread runs its own copy of `client`, but whatever it captured by reference is shared.
    // Both must have finished before the deletes, since destroying a running QThread aborts the
    // process.
    QThread *a = QThread::create(client, 0);
    QThread *b = QThread::create(client, 1);
    a->start();
    b->start();
    a->wait();
    b->wait();
    delete a;
    delete b;
}

QByteArray mutatedFile(const QString &path, quint32 seed)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    QByteArray bytes = f.readAll();
    // The product wraps at 32 bits. Setting the lowest bit keeps the state from being 0, which the
    // shifts and XORs below would never leave.
    quint32 state = seed * 2654435761u | 1u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int k = 0; k < 5; ++k) {
        // The file must not be empty, as its size is the divisor. Seed 0 starts at state 1, and
        // the first two draws are 270369 and 67634689: in a 1000-byte file, byte 369 becomes 1.
        // Positions may repeat and a drawn value may equal the old one, so five is the most that
        // change.
        const quint32 at = next() % quint32(bytes.size());
        bytes[qsizetype(at)] = char(next() & 0xFF);
    }
    return bytes;
}

qint64 allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    // Large blocks that malloc maps directly are counted in another field, not in this one.
    return qint64(mallinfo2().uordblks);
#endif
}

} // namespace vtest
