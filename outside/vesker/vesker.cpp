// Logging, next identity and password hashing for the module libraries.

#include "vesker.h"
#include "daycount.h"
#include "hostexports.h"

#include "db/connection.h"
#include "text/gbk.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Passwords are hashed as their UTF-8 bytes, so the stored form does not depend on the code page they crossed in.
QByteArray passwordBytes(const char *gbk)
{
    return vtext::fromGbk(gbk).toUtf8();
}

void saveLog(const char *module, const char *operation, const char *detail, double operateTime)
{
    vdb::Connection *c = host::connection();
    if (!c)
        return;
    c->exec(QStringLiteral("INSERT INTO SysLog (Computer, Operator, OperateWin, UserAction, Memo, OperateDate) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {QSysInfo::machineHostName(), host::userName(), vtext::fromGbk(module), vtext::fromGbk(operation),
             vtext::fromGbk(detail), c->bindDateTime(daycount::toDateTime(operateTime))});
}

qint64 nextIdSqlite(vdb::Connection &c, const QString &name)
{
    // The catalogue's own spelling of the name; only it is ever joined into the statement.
    QSqlQuery q = c.exec(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?)"), {name});
    if (!q.next())
        return 0;
    const QString table = q.value(0).toString();
    q.finish();
    if (!c.columnExists(table, QStringLiteral("Autoid")))
        return 0;
    // AUTOINCREMENT never reuses an id: the next is one above both the highest ever handed out and the highest present.
    qint64 seq = 0;
    if (c.tableExists(QStringLiteral("sqlite_sequence")))
        seq = c.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table}).toLongLong();
    const qint64 top = c.scalar(QStringLiteral("SELECT max(Autoid) FROM \"%1\"").arg(table)).toLongLong();
    return std::max(seq, top) + 1;
}

qint64 nextIdPostgres(vdb::Connection &c, const QString &name)
{
    // Checked before anything else touches the name: a failing statement would spoil the caller's transaction.
    if (!c.tableExists(name) || !c.columnExists(name, QStringLiteral("Autoid")))
        return 0;
    const QString sequence =
        c.scalar(QStringLiteral("SELECT pg_get_serial_sequence(?, 'autoid')"), {name.toLower()}).toString();
    // The name comes from the catalogue, already quoted where needed; checked all the same before it joins a statement.
    static const QRegularExpression qualified(QStringLiteral(R"(^("[^"]+"|[a-z0-9_]+)\.("[^"]+"|[a-z0-9_]+)$)"));
    if (!qualified.match(sequence).hasMatch())
        return 0;
    const qint64 increment =
        c.scalar(QStringLiteral("SELECT seqincrement FROM pg_sequence WHERE seqrelid = CAST(? AS regclass)"),
                 {sequence})
            .toLongLong();
    // Read without nextval(), so nothing is consumed. A sequence set back with setval(..., false) hands out
    // last_value itself next.
    QSqlQuery q = c.exec(QStringLiteral("SELECT last_value, is_called FROM %1").arg(sequence));
    if (!q.next() || increment == 0)
        return 0;
    const qint64 last = q.value(0).toLongLong();
    return q.value(1).toBool() ? last + increment : last;
}

std::int32_t nextId(vdb::Connection *c, const char *tableName)
{
    if (!c || !tableName)
        return 0;
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    const QString name = vtext::fromGbk(tableName).trimmed();
    if (!identifier.match(name).hasMatch())
        return 0;
    const qint64 next = c->isSqlite() ? nextIdSqlite(*c, name) : nextIdPostgres(*c, name);
    if (next < 1 || next > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(next);
}

} // namespace

extern "C" {

Q_DECL_EXPORT void SaveLog(const char *module, const char *operation, const char *detail, double operateTime)
{
    try {
        saveLog(module, operation, detail, operateTime);
    } catch (...) {
        // A lost log entry must never take the calling window down.
    }
}

Q_DECL_EXPORT std::int32_t GetNextid(vdb::Connection *connection, const char *tableName)
{
    try {
        return nextId(connection, tableName);
    } catch (...) {
        return 0;
    }
}

Q_DECL_EXPORT const char *EncryptPW(const char *text)
{
    thread_local char stored[crypto_pwhash_STRBYTES];
    stored[0] = '\0';
    try {
        if (!text || !sodiumReady())
            return stored;
        const QByteArray password = passwordBytes(text);
        if (crypto_pwhash_str(stored, password.constData(), static_cast<unsigned long long>(password.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            stored[0] = '\0';
    } catch (...) {
        stored[0] = '\0';
    }
    return stored;
}

Q_DECL_EXPORT const char *DecryptPW(const char *)
{
    // The stored form is a one-way hash: there is nothing to give back.
    return "";
}

Q_DECL_EXPORT int VerifyPW(const char *password, const char *stored)
{
    try {
        if (!password || !stored || !sodiumReady())
            return 0;
        const size_t length = strnlen(stored, crypto_pwhash_STRBYTES);
        if (length == 0 || length >= crypto_pwhash_STRBYTES)
            return 0;
        const QByteArray bytes = passwordBytes(password);
        return crypto_pwhash_str_verify(stored, bytes.constData(), static_cast<unsigned long long>(bytes.size())) == 0
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"

// Keep the declared shapes and the exports in step.
static_assert(std::is_same_v<decltype(&SaveLog), SaveLogFn>);
static_assert(std::is_same_v<decltype(&GetNextid), GetNextidFn>);
static_assert(std::is_same_v<decltype(&EncryptPW), EncryptPWFn>);
static_assert(std::is_same_v<decltype(&DecryptPW), DecryptPWFn>);
static_assert(std::is_same_v<decltype(&VerifyPW), VerifyPWFn>);
