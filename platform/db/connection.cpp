#include "db/connection.h"

#include "dataset/dataset.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTimeZone>

namespace vdb {

namespace {

QString newConnectionName()
{
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("velmora-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// PostgreSQL reports a broken link with SQLSTATE class 08 or an administrator shutdown; libpq leaves the code empty
// when the socket simply died.
bool looksLikeLostLink(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
        code == QLatin1String("57P03"))
        return true;
    const QString text = error.text().toLower();
    return error.type() == QSqlError::ConnectionError || text.contains(QLatin1String("connection")) ||
           text.contains(QLatin1String("server closed")) || text.contains(QStringLiteral("连接失败"));
}

// Connections belong to the thread that opened them, and so do their transactions.
thread_local int t_openTransactions = 0;
QAtomicInteger<quint64> g_schemaChanges;

bool changesColumns(const QString &sql)
{
    int i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    const QStringView head = QStringView(sql).mid(i, 7);
    return head.startsWith(QLatin1String("ALTER "), Qt::CaseInsensitive) ||
           head.startsWith(QLatin1String("DROP "), Qt::CaseInsensitive) ||
           head.startsWith(QLatin1String("CREATE "), Qt::CaseInsensitive);
}

} // namespace

DbError::DbError(const QString &text, bool connectionLost, bool retryable)
    : std::runtime_error(text.toStdString())
    , m_text(text)
    , m_lost(connectionLost)
    , m_retryable(retryable)
{
}

bool isRetryable(const QSqlError &error, Dialect dialect)
{
    const QString code = error.nativeErrorCode();
    if (dialect == Dialect::PostgreSQL)
        return code == QLatin1String("40P01") || code == QLatin1String("40001");
    bool ok = false;
    const int primary = code.toInt(&ok) & 0xff; // extended codes carry the primary one in their low byte
    return ok && (primary == 5 || primary == 6);
}

// Statements prepared once per connection: BEGIN IMMEDIATE and COMMIT on SQLite, and the callers' hot statements.
struct Connection::Cache
{
    explicit Cache(const QSqlDatabase &db)
        : begin(db)
        , commit(db)
    {
    }
    QSqlQuery begin;
    QSqlQuery commit;
    QHash<QString, QSqlQuery> statements;
    quint64 schemaChanges = g_schemaChanges.loadRelaxed();
};

Connection::Connection(Dialect dialect, QString name)
    : m_dialect(dialect)
    , m_name(std::move(name))
{
}

Connection::~Connection()
{
    vds::DataSet::dropIdleReaders(m_name);
    dropCached();
    if (m_inTransaction)
        --t_openTransactions;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::defaultSqlitePath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share");
    return dir + QStringLiteral("/Velmora/velmora.db");
}

std::unique_ptr<Connection> Connection::openSqlite(const QString &file)
{
    std::unique_ptr<Connection> c(new Connection(Dialect::SQLite, newConnectionName()));
    c->m_file = QFileInfo(file).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(c->m_file).absolutePath()))
        throw DbError(QStringLiteral("无法创建数据库目录：%1").arg(QFileInfo(c->m_file).absolutePath()));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->m_name);
    db.setDatabaseName(c->m_file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    c->open();
    return c;
}

std::unique_ptr<Connection> Connection::openPostgres(const PgParams &params)
{
    std::unique_ptr<Connection> c(new Connection(Dialect::PostgreSQL, newConnectionName()));
    c->m_pg = params;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), c->m_name);
    db.setHostName(params.host);
    db.setPort(params.port);
    db.setDatabaseName(params.database);
    db.setUserName(params.user);
    if (!params.password.isEmpty())
        db.setPassword(params.password);
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    c->open();
    return c;
}

void Connection::open()
{
    QSqlDatabase db = database();
    if (!db.open())
        throw DbError(QStringLiteral("连接失败：%1").arg(db.lastError().text()), true);
    if (isSqlite()) {
        execScript({QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL"),
                    QStringLiteral("PRAGMA foreign_keys=OFF")});
    } else {
        // LOCALTIMESTAMP is then the server's clock in the client's zone, comparable with client-side stamps.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        exec(QStringLiteral("SELECT set_config('TimeZone', ?, false)"),
             {QString::fromUtf8(zone.isEmpty() ? "UTC" : zone)});
        exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

QString Connection::description() const
{
    if (isSqlite())
        return m_file;
    return QStringLiteral("%1@%2:%3/%4").arg(m_pg.user, m_pg.host).arg(m_pg.port).arg(m_pg.database);
}

bool Connection::isOpen() const
{
    return database().isOpen();
}

bool Connection::reopen(QString *error)
{
    dropCached();
    QSqlDatabase db = database();
    db.close();
    ++m_generation;
    setInTransaction(false);
    try {
        open();
    } catch (const DbError &e) {
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

void Connection::setConnectionLostHandler(std::function<void(const QString &)> handler)
{
    m_lostHandler = std::move(handler);
}

void Connection::fail(const QSqlError &error, const QString &sql)
{
    bool lost = !isOpen();
    if (!lost && isPostgres() && looksLikeLostLink(error)) {
        QSqlQuery probe(database());
        // A probe refused only because the transaction is aborted (25P02) speaks to a live server.
        lost = !probe.exec(QStringLiteral("SELECT 1")) && probe.lastError().nativeErrorCode() != QLatin1String("25P02");
    }
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (lost) {
        text = QStringLiteral("连接失败：") + text;
        if (m_lostHandler)
            m_lostHandler(text);
    } else if (m_inTransaction && !m_aborted && isPostgres()) {
        // The server refuses everything but a rollback now; releasing a prepared statement first would only warn.
        database().rollback();
        m_aborted = true;
    }
    Q_UNUSED(sql);
    throw DbError(text.trimmed(), lost, !lost && isRetryable(error, m_dialect));
}

void Connection::setInTransaction(bool open)
{
    if (open != m_inTransaction)
        t_openTransactions += open ? 1 : -1;
    m_inTransaction = open;
    m_aborted = false;
}

int Connection::openTransactions()
{
    return t_openTransactions;
}

quint64 Connection::schemaChanges()
{
    return g_schemaChanges.loadRelaxed();
}

void Connection::dropCached()
{
    m_cache.reset();
}

Connection::Cache &Connection::currentCache()
{
    if (!m_cache)
        m_cache = std::make_unique<Cache>(database());
    const quint64 now = g_schemaChanges.loadRelaxed();
    if (m_cache->schemaChanges != now) {
        m_cache->statements.clear();
        m_cache->schemaChanges = now;
        // SQLite prepares on the tables as the connection last read them: a statement prepared on a table another
        // connection has changed since is made again by SQLite for the new columns while it runs, and Qt's driver
        // then writes the new columns past the row it sized for the old ones. Reading the catalogue first makes the
        // connection load the tables anew.
        if (isSqlite()) {
            QSqlQuery q(database());
            if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")))
                q.finish();
        }
    }
    return *m_cache;
}

QSqlQuery &Connection::execCached(const QString &sql, const QVariantList &binds)
{
    if (m_aborted)
        throw DbError(QStringLiteral("事务已中止，只能回滚"));
    currentCache();
    for (int attempt = 0;; ++attempt) {
        auto it = m_cache->statements.find(sql);
        const bool kept = it != m_cache->statements.end();
        if (!kept) {
            QSqlQuery q(database());
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                fail(q.lastError(), sql);
            it = m_cache->statements.insert(sql, q);
        }
        QSqlQuery &q = it.value();
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (q.exec())
            return q;
        // PostgreSQL refuses a kept statement whose rows changed shape since it was prepared (a column added by
        // another client to a table read with *): outside a transaction it is prepared anew, once.
        if (kept && attempt == 0 && isPostgres() && !m_inTransaction &&
            q.lastError().nativeErrorCode() == QLatin1String("0A000")) {
            m_cache->statements.erase(it);
            continue;
        }
        fail(q.lastError(), sql);
    }
}

QSqlQuery Connection::prepared(const QString &sql, const QVariantList &binds)
{
    if (m_aborted)
        throw DbError(QStringLiteral("事务已中止，只能回滚"));
    currentCache();
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (binds.isEmpty()) {
        if (!q.exec(sql))
            fail(q.lastError(), sql);
        if (changesColumns(sql))
            g_schemaChanges.fetchAndAddRelaxed(1);
        return q;
    }
    if (!q.prepare(sql))
        fail(q.lastError(), sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    if (!q.exec())
        fail(q.lastError(), sql);
    return q;
}

QSqlQuery Connection::exec(const QString &sql, const QVariantList &binds)
{
    return prepared(sql, binds);
}

int Connection::execAffected(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = prepared(sql, binds);
    return q.numRowsAffected();
}

QVariant Connection::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = prepared(sql, binds);
    if (q.next())
        return q.value(0);
    return {};
}

qint64 Connection::insertReturningId(const QString &insertSql, const QVariantList &binds)
{
    QSqlQuery q = prepared(insertSql + QStringLiteral(" RETURNING Autoid"), binds);
    if (!q.next())
        throw DbError(QStringLiteral("插入记录后未返回编号"));
    return q.value(0).toLongLong();
}

void Connection::execScript(const QStringList &statements)
{
    for (const QString &s : statements)
        prepared(s, {});
}

QString Connection::containsExpr(const QString &column) const
{
    if (isSqlite())
        return QStringLiteral("instr(upper(%1), upper(?)) > 0").arg(column);
    return QStringLiteral("strpos(upper(%1), upper(?)) > 0").arg(column);
}

QString Connection::dayRangeExpr(const QString &column)
{
    return QStringLiteral("%1 >= ? AND %1 < ?").arg(column);
}

QVariantList Connection::dayRangeBinds(const QDate &from, const QDate &to) const
{
    return {bindDate(from), bindDate(to.addDays(1))};
}

namespace {

// Date-times travel as "yyyy-MM-dd HH:mm:ss" text, and grids convert every date cell they paint: the two directions
// are written by hand, since Qt's format parser and printer cost tens of microseconds a value.
bool readDigits(const QChar *p, int n, int &out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        out = out * 10 + (c - u'0');
    }
    return true;
}

QDateTime readDateTimeText(const QString &text)
{
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':')
        return {};
    const QChar *p = text.constData();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!readDigits(p, 4, y) || !readDigits(p + 5, 2, mo) || !readDigits(p + 8, 2, d) || !readDigits(p + 11, 2, h) ||
        !readDigits(p + 14, 2, mi) || !readDigits(p + 17, 2, s))
        return {};
    const QDate day(y, mo, d);
    const QTime time(h, mi, s);
    if (!day.isValid() || !time.isValid())
        return {};
    return QDateTime(day, time);
}

void writeDigits(char16_t *p, int n, int value)
{
    for (int i = n - 1; i >= 0; --i) {
        p[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
}

// The text of a day and a time of day, for years of four digits.
QString wallClockText(const QDate &d, const QTime &t)
{
    QString out(19, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    writeDigits(p, 4, d.year());
    p[4] = u'-';
    writeDigits(p + 5, 2, d.month());
    p[7] = u'-';
    writeDigits(p + 8, 2, d.day());
    p[10] = u' ';
    writeDigits(p + 11, 2, t.hour());
    p[13] = u':';
    writeDigits(p + 14, 2, t.minute());
    p[16] = u':';
    writeDigits(p + 17, 2, t.second());
    return out;
}

} // namespace

QString Connection::dateTimeText(const QDateTime &value)
{
    const QDate d = value.date();
    if (!value.isValid() || d.year() < 1000 || d.year() > 9999)
        return value.toString(kDateTimeFormat);
    return wallClockText(d, value.time());
}

QVariant Connection::bindDateTime(const QDateTime &value) const
{
    if (!value.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    return dateTimeText(value);
}

QVariant Connection::bindDate(const QDate &day)
{
    if (!day.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    // Stored times are wall-clock texts, so a day starts at 00:00:00 whatever the time zone does that night; and
    // working out the zone's start of the day costs more than the rest of building a listing's statement.
    if (day.year() < 1000 || day.year() > 9999)
        return day.startOfDay().toString(kDateTimeFormat);
    return wallClockText(day, QTime(0, 0));
}

QDateTime Connection::toDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    const QString text = value.toString().trimmed();
    QDateTime dt = readDateTimeText(text);
    if (!dt.isValid())
        dt = QDateTime::fromString(text.left(19), kDateTimeFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            dt = d.startOfDay();
    }
    return dt;
}

QDateTime Connection::clientNow() const
{
    return m_clientClock ? m_clientClock() : QDateTime::currentDateTime();
}

QDateTime Connection::serverTime()
{
    if (m_serverClock)
        return m_serverClock();
    if (isSqlite())
        return clientNow();
    const QDateTime t = toDateTime(scalar(QStringLiteral("SELECT LOCALTIMESTAMP(0)")));
    return QDateTime(t.date(), t.time());
}

void Connection::begin()
{
    if (m_inTransaction)
        throw DbError(QStringLiteral("事务已开始，不能嵌套"));
    if (isSqlite()) {
        if (!m_cache)
            m_cache = std::make_unique<Cache>(database());
        QSqlQuery &q = m_cache->begin;
        if (q.lastQuery().isEmpty() && !q.prepare(QStringLiteral("BEGIN IMMEDIATE")))
            fail(q.lastError(), QStringLiteral("BEGIN"));
        if (!q.exec())
            fail(q.lastError(), QStringLiteral("BEGIN"));
        q.finish();
    } else if (!database().transaction()) {
        fail(database().lastError(), QStringLiteral("BEGIN"));
    }
    setInTransaction(true);
    if (m_beginHook) {
        try {
            m_beginHook(*this);
        } catch (...) {
            rollback();
            throw;
        }
    }
}

void Connection::commit()
{
    if (!m_inTransaction)
        throw DbError(QStringLiteral("没有可提交的事务"));
    if (m_aborted) {
        setInTransaction(false);
        throw DbError(QStringLiteral("事务已中止，未能提交"));
    }
    if (isSqlite()) {
        if (!m_cache)
            m_cache = std::make_unique<Cache>(database());
        QSqlQuery &q = m_cache->commit;
        if (q.lastQuery().isEmpty() && !q.prepare(QStringLiteral("COMMIT")))
            fail(q.lastError(), QStringLiteral("COMMIT"));
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
            setInTransaction(false);
            fail(e, QStringLiteral("COMMIT"));
        }
        q.finish();
    } else if (!database().commit()) {
        const QSqlError e = database().lastError();
        database().rollback();
        setInTransaction(false);
        fail(e, QStringLiteral("COMMIT"));
    }
    setInTransaction(false);
}

void Connection::rollback()
{
    if (!m_inTransaction)
        return;
    const bool aborted = m_aborted;
    setInTransaction(false);
    if (aborted)
        return; // already rolled back when its statement failed
    if (isSqlite())
        QSqlQuery(database()).exec(QStringLiteral("ROLLBACK"));
    else
        database().rollback();
}

bool Connection::tableExists(const QString &table)
{
    if (isSqlite())
        return scalar(
                   QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"),
                   {table})
                   .toInt() > 0;
    return scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                 "AND table_name = lower(?)"),
                  {table})
               .toInt() > 0;
}

bool Connection::columnExists(const QString &table, const QString &column)
{
    if (isSqlite()) {
        const QSqlRecord r = database().record(table);
        return r.indexOf(column) >= 0;
    }
    return scalar(
               QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND table_name = lower(?) AND column_name = lower(?)"),
               {table, column})
               .toInt() > 0;
}

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.begin();
    m_generation = m_connection.generation();
}

Transaction::~Transaction()
{
    if (!m_done && m_connection.generation() == m_generation)
        m_connection.rollback();
}

void Transaction::commit()
{
    if (m_connection.generation() != m_generation) {
        m_done = true;
        throw DbError(QStringLiteral("连接已重建，事务未能提交"), true);
    }
    m_done = true;
    m_connection.commit();
}

} // namespace vdb
