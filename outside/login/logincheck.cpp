/*
 * Decides logins from ScanUser rows and creates the first user while that table is empty.
 * veskerPasswords supplies the hash and verify callbacks that LoginCheck keeps;
 * createAdministrator uses the one and login the other, both on trimmed text so that they agree.
 * needsAdministrator tells the caller which of the two applies, and passesPasswordChange follows a
 * successful login. A refusal travels as a LoginResult with a message, while database errors leave
 * as exceptions.
 */
#include "logincheck.h"

#include "moduleframe.h"
#include "projectfun.h"
#include "vesker.h"

#include "db/connection.h"
#include "text/gbk.h"

#include <QFileInfo>
#include <QLibrary>
#include <QSqlQuery>

namespace vlogin {

namespace {

// Found anew for every call: another part of the program may unload the library between two calls, and in this Qt
// one QLibrary's unload() unloads it for every holder.
template <typename Fn> Fn veskerEntry(const QString &path, const char *name)
{
    // Destroying a QLibrary does not unload the library, so the pointer outlives this local
    // object. Callers use it at once and do not keep it.
    QLibrary library(path);
    return library.load() ? reinterpret_cast<Fn>(library.resolve(name)) : nullptr;
}

} // namespace

// The callbacks are emptied first, so after a failure isValid() is false and a caller can simply
// try again. error may be null.
bool veskerPasswords(Passwords *out, QString *error)
{
    *out = {};
    const QString path = LibraryPath(QStringLiteral("Vesker"));
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("library not found: %1").arg(path);
        return false;
    }
    QLibrary library(path);
    if (!library.load()) {
        if (error)
            *error = library.errorString();
        return false;
    }
    // Only a test that both exports exist: the pointers are dropped, and the callbacks, which hold
    // their own copy of the path, look them up on each call.
    if (!library.resolve("EncryptPW") || !library.resolve("VerifyPW")) {
        if (error)
            *error = QStringLiteral("%1 lacks EncryptPW or VerifyPW").arg(path);
        return false;
    }
    out->encrypt = [path](const QString &password) {
        auto encrypt = veskerEntry<EncryptPWFn>(path, "EncryptPW");
        // A library that can no longer be loaded and a null hash both end as an empty text, which
        // createAdministrator refuses.
        const char *stored = encrypt ? encrypt(vtext::toGbk(password).constData()) : nullptr;
        return stored ? QString::fromLatin1(stored) : QString();
    };
    out->verify = [path](const QString &password, const QString &stored) {
        auto verify = veskerEntry<VerifyPWFn>(path, "VerifyPW");
        // Only a result of exactly 1 is a match; a missing entry counts as a wrong password.
        return verify && verify(vtext::toGbk(password).constData(), stored.toLatin1().constData()) == 1;
    };
    return true;
}

namespace {

LoginResult refused(const QString &message)
{
    LoginResult r;
    r.message = message;
    return r;
}

} // namespace

bool passesPasswordChange(vdb::Connection &connection, std::int32_t userId, const std::function<void()> &changeDialog)
{
    // The marks combine as follows: DravokNextLogin 1 with DisableChagePW 0 opens the dialog,
    // while 1 with 1, or a first mark other than 1, passes at once.
    const QString sql = QStringLiteral("SELECT DravokNextLogin, DisableChagePW FROM ScanUser WHERE Autoid = ?");
    QSqlQuery q = connection.exec(sql, {userId});
    if (!q.next())
        return false;
    // A user who may not change the password is never held at this step.
    if (q.value(0).toInt() != 1 || q.value(1).toInt() == 1)
        return true;
    changeDialog();
    // The callback returns nothing, so the row itself is the proof: closing the dialog leaves the
    // mark at 1 and gives false, and so does a row deleted meanwhile.
    q = connection.exec(sql, {userId});
    return q.next() && q.value(0).toInt() != 1;
}

// The connection is held by reference and must outlive this object; the callbacks are its own
// copy.
LoginCheck::LoginCheck(vdb::Connection &connection, Passwords passwords)
    : m_connection(connection)
    , m_passwords(std::move(passwords))
{
}

QString LoginCheck::administratorLogin()
{
    return vframe::administratorLogin(&m_connection);
}

bool LoginCheck::needsAdministrator()
{
    return m_connection.scalar(QStringLiteral("SELECT count(*) FROM ScanUser")).toInt() == 0;
}

LoginResult LoginCheck::createAdministrator(const QString &password, const QString &repeat)
{
    // Passwords are stored and checked trimmed, as the user dialog stores them.
    const QString typed = password.trimmed();
    if (typed != repeat.trimmed())
        return refused(text::adminMismatch);
    // Counted after trimming: five characters with three spaces around them make 5, below the
    // minimum of 6, and are refused.
    if (typed.size() < kMinAdministratorPassword)
        return refused(text::adminTooShort);
    if (!needsAdministrator())
        return refused(text::adminExists);
    // Hashed before the transaction starts, so a failing library leaves nothing to undo.
    const QString stored = m_passwords.encrypt ? m_passwords.encrypt(typed) : QString();
    if (stored.isEmpty())
        return refused(text::adminHashFailed);

    const QString login = administratorLogin();
    const QDateTime now = m_connection.serverTime();
    LoginResult result;
    try {
        vdb::Transaction transaction(m_connection);
        // Asked again inside the transaction: another client may have set it up meanwhile. The unique login and
        // group-name keys stop the rest of such a race.
        if (m_connection.scalar(QStringLiteral("SELECT count(*) FROM ScanUser")).toInt() != 0)
            return refused(text::adminExists);
        QString groupId;
        QSqlQuery group =
            m_connection.exec(QStringLiteral("SELECT Autoid, WorkgroupId FROM WorkGroup ORDER BY Autoid LIMIT 1"));
        if (group.next()) {
            groupId = group.value(1).toString();
        } else {
            // The group refers to its own id, which is known only after the insert. It therefore
            // goes in with placeholders and is updated: id 1 gives ParentId 1 and WorkgroupId "1".
            const qint64 id = m_connection.insertReturningId(
                QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, WGMemo, EnableDel)"
                               " VALUES (0, '', ?, '', 0)"),
                {QStringLiteral("系统管理员组")});
            groupId = QString::number(id);
            m_connection.exec(
                QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid, WorkgroupId = ? WHERE Autoid = %1").arg(id),
                {groupId});
        }
        // The name is kept with the database from now on, whatever a later default may be.
        m_connection.exec(QStringLiteral("UPDATE SysParam SET AdministratorLogin = ?"), {login});
        // EnableAlways is 1, so login() skips the date check. That matters because both dates are
        // set to the present moment, and the account would otherwise expire at once.
        const qint64 userId = m_connection.insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, WorkGroupId, Memoinfo,"
                           " DravokNextLogin, DisableChagePW, EnableAlways, Locked, DisabledStatus, StartDate, EndDate,"
                           " EnableDel, Online) VALUES (?, ?, ?, ?, '', 0, 0, 1, 0, 0, ?, ?, 0, 0)"),
            {QStringLiteral("系统管理员"), login, stored, groupId, m_connection.bindDateTime(now),
             m_connection.bindDateTime(now)});
        // The result is filled only after the commit, so ok does not stand for rows that were not
        // stored.
        transaction.commit();
        result.ok = true;
        result.userId = std::int32_t(userId);
        result.loginName = login;
    } catch (const vdb::DbError &) {
        // Unwinding has already destroyed the transaction object. If users exist now, another
        // client was first and the error becomes the ordinary refusal; otherwise it goes on to the
        // caller.
        if (!m_connection.inTransaction() && !needsAdministrator())
            return refused(text::adminExists);
        throw;
    }
    return result;
}

LoginResult LoginCheck::login(const QString &loginName, const QString &password)
{
    const QString name = loginName.trimmed();
    if (name.isEmpty())
        return refused(text::noName);

    QSqlQuery q = m_connection.exec(
        QStringLiteral("SELECT Autoid, LoginId, UserPassword, Locked, DisabledStatus, EnableAlways, StartDate, EndDate"
                       " FROM ScanUser WHERE ") +
            vdb::Connection::upperEquals(QStringLiteral("LoginId")),
        {name});
    if (!q.next())
        return refused(text::wrong);
    // The columns are copied out before the second next() below, which moves the query off this
    // row.
    const std::int32_t userId = q.value(0).toInt();
    const QString storedLogin = q.value(1).toString().trimmed();
    const QString stored = q.value(2).toString();
    const bool locked = q.value(3).toInt() == 1;
    const bool disabled = q.value(4).toInt() == 1;
    const bool always = q.value(5).toInt() == 1;
    const QDateTime start = vdb::Connection::toDateTime(q.value(6));
    const QDateTime end = vdb::Connection::toDateTime(q.value(7));
    // Two rows for one login cannot be told apart: nobody gets in under that name.
    if (q.next())
        return refused(text::wrong);

    // The password first, so the state of an account is told only to whoever knows its password.
    if (stored.isEmpty() || !m_passwords.verify || !m_passwords.verify(password.trimmed(), stored))
        return refused(text::wrong);
    if (locked)
        return refused(text::locked);
    if (disabled)
        return refused(text::disabled);
    // The server's clock decides, not the client's. An invalid date sets no bound, and both bounds
    // are inclusive: with an end of 18:00:00 a login at that very moment passes and a later one is
    // refused.
    if (!always) {
        const QDateTime now = m_connection.serverTime();
        if (start.isValid() && now < start)
            return refused(text::notYet);
        if (end.isValid() && now > end)
            return refused(text::expired);
    }

    LoginResult result;
    result.ok = true;
    result.userId = userId;
    // The name as stored, not as typed, goes on to the host and into the saved settings.
    result.loginName = storedLogin;
    return result;
}

} // namespace vlogin
