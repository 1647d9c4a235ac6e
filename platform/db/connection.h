#pragma once

#include "platform_global.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vdb {

enum class Dialect { SQLite, PostgreSQL };

// The one error type of the database layer. Windows catch it (with everything else) and show its text with the caption
// "Except"; nothing of it crosses an extern "C" entry.
class VPLATFORM_EXPORT DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &text, bool connectionLost = false, bool retryable = false,
                     const QString &detail = QString());
    // For the user (Chinese); the driver's own words, when they are not the text itself, are in detail().
    QString text() const { return m_text; }
    QString detail() const { return m_detail; }
    // A unique key or index refused the row.
    bool duplicateKey() const { return m_duplicate; }
    void setDuplicateKey(bool duplicate) { m_duplicate = duplicate; }
    bool connectionLost() const { return m_lost; }
    // The server gave up a transaction to break a deadlock or a serialisation conflict, or SQLite stayed busy: the
    // whole transaction was undone and running it again is safe.
    bool retryable() const { return m_retryable; }

private:
    QString m_text;
    QString m_detail;
    bool m_lost;
    bool m_retryable;
    bool m_duplicate = false;
};

// Why a text cannot go to the database as it stands, empty when it can: a NUL (PostgreSQL cannot hold one and SQLite
// would keep it), or half of a surrogate pair, which each engine would store as some other character.
VPLATFORM_EXPORT QString unstorableText(const QString &text);
// Throws DbError naming the problem of the first bound text that has one.
VPLATFORM_EXPORT void checkBoundTexts(const QVariantList &binds);

// Whether a driver error is one that a retry of the whole transaction resolves, judged by the engine's code
// (SQLSTATE 40P01 and 40001 on PostgreSQL, SQLITE_BUSY and SQLITE_LOCKED on SQLite), never by the message text,
// which the server words in its own language.
VPLATFORM_EXPORT bool isRetryable(const QSqlError &error, Dialect dialect);

struct PgParams
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString database;
    QString user;
    // Never written to a settings file: typed by the user or left empty so libpq reads its own password file.
    QString password;
};

using Clock = std::function<QDateTime()>;

// One connection over a named QSqlDatabase, for SQLite (the embedded default) and PostgreSQL (the shared server).
// All dialect differences live here. Every value a user types or scans goes in as a bound parameter.
class VPLATFORM_EXPORT Connection
{
public:
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Both throw DbError when the database cannot be opened. The SQLite file and its folder are created on first use.
    static std::unique_ptr<Connection> openSqlite(const QString &file);
    static std::unique_ptr<Connection> openPostgres(const PgParams &params);
    // The embedded database in the user's data folder.
    static QString defaultSqlitePath();

    Dialect dialect() const { return m_dialect; }
    bool isSqlite() const { return m_dialect == Dialect::SQLite; }
    bool isPostgres() const { return m_dialect == Dialect::PostgreSQL; }
    QSqlDatabase database() const;
    QString connectionName() const { return m_name; }
    QString description() const; // file path or user@host:port/db, for status texts
    bool isOpen() const;

    // Closes and opens the database again. A transaction begun before can never commit afterwards.
    bool reopen(QString *error = nullptr);
    // Called (on the thread that owns the connection) when a statement failed because the connection is gone.
    void setConnectionLostHandler(std::function<void(const QString &)> handler);
    // Runs inside every transaction right after it began, before the caller's first statement; a DbError it throws
    // rolls the transaction back and reaches the caller of begin(). The main program checks the session's account
    // there, so a check and the change it guards are one transaction.
    void setBeginHook(std::function<void(Connection &)> hook) { m_beginHook = std::move(hook); }

    // Statements. All throw DbError on failure; positional '?' placeholders.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // The same for a statement run over and over (a scan's product lookup): prepared on its first use and kept until
    // the connection is reopened, or until it is among the least recently used of too many. The caller reads its rows
    // and then calls finish() on it.
    QSqlQuery &execCached(const QString &sql, const QVariantList &binds = {});
    int keptStatements() const;
    int execAffected(const QString &sql, const QVariantList &binds = {});
    QVariant scalar(const QString &sql, const QVariantList &binds = {});
    // Runs an INSERT with " RETURNING Autoid" appended and returns the new identity.
    qint64 insertReturningId(const QString &insertSql, const QVariantList &binds = {});
    // Runs several statements without binds (schema scripts).
    void execScript(const QStringList &statements);

    // SQL fragments that differ between the engines.
    // "column contains ?" without regard to case, literal (a quote or % is just a character).
    QString containsExpr(const QString &column) const;
    static QString upperEquals(const QString &column)
    {
        return QStringLiteral("upper(") + column + QStringLiteral(") = upper(?)");
    }
    // "column >= ? AND column < ?": bind dayRangeBinds(from, to) for the whole days from..to.
    static QString dayRangeExpr(const QString &column);
    QVariantList dayRangeBinds(const QDate &from, const QDate &to) const;

    // Date-times travel as text "yyyy-MM-dd HH:mm:ss" in both engines (whole seconds), so comparisons and the
    // PostgreSQL session time zone never shift a value.
    QVariant bindDateTime(const QDateTime &value) const;
    static QVariant bindDate(const QDate &day);
    static QDateTime toDateTime(const QVariant &value);
    static QString dateTimeText(const QDateTime &value);

    // The database server's clock (PostgreSQL's; on SQLite the client's clock stands in). Injectable for tests.
    QDateTime serverTime();
    QDateTime clientNow() const;
    void setServerClock(Clock clock) { m_serverClock = std::move(clock); }
    void setClientClock(Clock clock) { m_clientClock = std::move(clock); }

    // Write transactions (IMMEDIATE on SQLite so two writers never deadlock on lock upgrade). No nesting.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }
    quint64 generation() const { return m_generation; }
    // Transactions open on the calling thread over every connection, so that no message box comes up while one is.
    static int openTransactions();
    // Counts the statements run in this process that changed tables' columns (a user-defined column added or
    // dropped). A statement prepared before such a change may read rows of the old shape: Qt's SQLite driver sizes
    // its row from the column count the statement was prepared with, while SQLite prepares it again with the new
    // columns. Kept statements are prepared anew when this has moved on.
    static quint64 schemaChanges();

    // Turns a failed statement's error into a DbError. On PostgreSQL a failed statement has aborted the open
    // transaction: it is rolled back here at once, before the caller's prepared statements are released, and every
    // further statement fails until the transaction is ended.
    [[noreturn]] void fail(const QSqlError &error, const QString &sql);
    bool transactionAborted() const { return m_aborted; }

    // The declared width of a text column in characters, 0 when it has none (or no such column). Read once per table
    // from the engine's catalogue and kept until columns are added or dropped anywhere in the program.
    int textWidth(const QString &table, const QString &column);
    // Throws DbError when a text value is wider than its column; captions (when given) name the columns for the user.
    // INSERT and UPDATE statements run here are checked the same way by themselves, column by bound value.
    void checkTextWidths(const QString &table, const QStringList &columns, const QVariantList &values,
                         const QStringList &captions = {});

    // Whether the table exists (names compared without regard to case).
    bool tableExists(const QString &table);
    bool columnExists(const QString &table, const QString &column);

private:
    Connection(Dialect dialect, QString name);
    void open();
    QSqlQuery prepared(const QString &sql, const QVariantList &binds);
    QSqlQuery preparedOnce(const QString &sql, const QVariantList &binds);
    QSqlQuery &execCachedOnce(const QString &sql, const QVariantList &binds);
    void beginOnce();
    void setInTransaction(bool open);
    void dropCached();
    // `sql`: the statement `run` sends, told at a loss whether it may be run again; null: it always may (a BEGIN).
    template <typename Run> auto onceMoreIfLost(const QString *sql, Run &&run) -> decltype(run());

    Dialect m_dialect;
    QString m_name;
    QString m_file;
    PgParams m_pg;
    bool m_inTransaction = false;
    bool m_aborted = false;
    // While a statement that may be run again after a reopen runs (its failure is not yet the caller's), and while
    // reopening (whose own statements are never run again).
    bool m_quietLost = false;
    bool m_reopening = false;
    quint64 m_generation = 0;
    struct Cache;
    std::unique_ptr<Cache> m_cache;
    // The kept statements, and on SQLite the connection's idea of the tables, brought up to date after columns were
    // added or dropped anywhere in the program.
    Cache &currentCache();
    void checkStatement(const QString &sql, const QVariantList &binds);
    struct Widths;
    std::unique_ptr<Widths> m_widths;
    Widths &currentWidths();
    std::function<void(const QString &)> m_lostHandler;
    std::function<void(Connection &)> m_beginHook;
    Clock m_serverClock;
    Clock m_clientClock;
};

// Commits only when told; rolls back otherwise.
class VPLATFORM_EXPORT Transaction
{
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    quint64 m_generation;
    bool m_done = false;
};

} // namespace vdb
