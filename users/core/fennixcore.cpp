/*
 * Holds the rules and SQL behind user and workgroup records. The problem functions return an empty
 * text when nothing stands in the way and otherwise the message to show, so a caller only tests
 * for emptiness. Both deletes repeat the conditions of their problem function in their own WHERE
 * clause, and ask that function for the reason only when no row was deleted. A group's rights
 * start as catalogue rows, which buildRightList turns into one text that saveGroupRights stores.
 */
#include "fennixcore.h"

#include "moduleframe.h"
#include "rightlist.h"

#include "db/connection.h"
#include "db/schema.h"
#include "text/gbk.h"

#include <QSet>
#include <QSqlQuery>

namespace fennix {

// With only nextLogin ticked, noChange and neverExpires close and nextLogin stays open. With only
// neverExpires ticked, nextLogin and the validity pickers close. If nextLogin and noChange are
// both stored as ticked, both stay open and either can be cleared. The locked and stopped boxes
// keep their default, open.
Interlocks userInterlocks(bool nextLogin, bool noChange, bool neverExpires, bool locked, bool stopped)
{
    Q_UNUSED(locked);
    Q_UNUSED(stopped);
    Interlocks r;
    // Forcing a change contradicts forbidding it, and an account that never expires is not asked to renew. A ticked
    // box stays open, so a contradiction stored earlier can always be undone.
    r.noChange = noChange || !nextLogin;
    r.neverExpires = neverExpires || !nextLogin;
    r.nextLogin = nextLogin || (!noChange && !neverExpires);
    r.validity = !neverExpires;
    return r;
}

bool gbkHolds(const QString &text)
{
    // A zero character could survive the round trip below, yet it would end the text early
    // wherever it is kept with a terminating zero.
    if (text.contains(QChar(0)))
        return false;
    const QByteArray gbk = vtext::toGbk(text);
    return vtext::fromGbk(gbk.constData(), gbk.size()) == text;
}

QString loginProblem(const QString &login)
{
    const QString name = login.trimmed();
    if (name.isEmpty())
        return text::loginEmpty;
    if (!gbkHolds(name))
        return text::loginBadChars;
    // The limit counts GBK bytes, not characters: 15 Chinese characters take 30 bytes and pass, 16
    // take 32 and fail. It comes after the character check because the byte count means little for
    // text GBK cannot hold.
    if (vtext::toGbk(name).size() > kLoginBytes)
        return text::loginTooLong;
    return QString();
}

QString passwordProblem(const QString &password)
{
    return gbkHolds(password) ? QString() : text::passwordBadChars;
}

bool loginReserved(vdb::Connection &connection, const QString &login, qint64 editedUserId)
{
    if (!vframe::isAdministratorLogin(login))
        return false;
    if (editedUserId <= 0)
        return true;
    // The row's login is read from the database, so an edit keeps the administrator's login only
    // if the row already has it.
    const QString current =
        connection.scalar(QStringLiteral("SELECT LoginId FROM ScanUser WHERE Autoid = ?"), {editedUserId}).toString();
    return !vframe::isAdministratorLogin(current);
}

bool loginTaken(vdb::Connection &connection, const QString &login, qint64 exceptId)
{
    // The values are bound by position: the login belongs to the upperEquals condition, exceptId
    // to the placeholder after it.
    return connection
               .scalar(QStringLiteral("SELECT count(*) FROM ScanUser WHERE ") +
                           vdb::Connection::upperEquals(QStringLiteral("LoginId")) + QStringLiteral(" AND Autoid <> ?"),
                       {login.trimmed(), exceptId})
               .toInt() > 0;
}

namespace {

// One arg call replaces all four %1. Only an integer id may be put in, since nothing here is
// quoted.
const QString kNamedByFlow =
    QStringLiteral("EXISTS (SELECT 1 FROM AuditingFlow F WHERE F.AssessorId = %1 OR F.Agent1Id = %1 OR F.Agent2Id = %1"
                   " OR F.Agent3Id = %1)");

} // namespace

QString userDeleteProblem(vdb::Connection &connection, qint64 userId)
{
    // The flow condition gets its id before it is inserted. Left open, its %1 would be the lowest
    // marker for the last arg, and %2 would stay in the statement.
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT EnableDel, CASE WHEN %1 THEN 1 ELSE 0 END FROM ScanUser WHERE Autoid = %2")
            .arg(kNamedByFlow.arg(userId))
            .arg(userId));
    if (!q.next())
        return text::userGone;
    // A NULL EnableDel reads as 0 and so counts as built in, in step with the delete, whose
    // EnableDel = 1 does not match NULL either.
    if (q.value(0).toInt() != 1)
        return text::builtInUser;
    if (q.value(1).toInt() == 1)
        return text::userInFlow;
    return QString();
}

QString deleteUser(vdb::Connection &connection, qint64 userId)
{
    // The conditions travel with the delete, so a step added meanwhile by another client still protects the user.
    const int n =
        connection.execAffected(QStringLiteral("DELETE FROM ScanUser WHERE Autoid = %1 AND EnableDel = 1 AND NOT %2")
                                    .arg(userId)
                                    .arg(kNamedByFlow.arg(userId)));
    if (n == 1)
        return QString();
    const QString why = userDeleteProblem(connection, userId);
    // An empty text would mean success, so a message is returned even if the obstacle vanished
    // between the delete and this check.
    return why.isEmpty() ? text::userGone : why;
}

QString disableUser(vdb::Connection &connection, qint64 userId)
{
    if (connection.execAffected(
            QStringLiteral("UPDATE ScanUser SET DisabledStatus = 1 WHERE Autoid = ? AND EnableDel = 1"), {userId}) == 1)
        return QString();
    return connection.scalar(QStringLiteral("SELECT count(*) FROM ScanUser WHERE Autoid = ?"), {userId}).toInt() > 0
               ? text::builtInNotStopped
               : text::userGone;
}

QString groupNameProblem(vdb::Connection &connection, const QString &name, qint64 exceptId)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return text::groupNameEmpty;
    const int taken =
        connection
            .scalar(QStringLiteral("SELECT count(*) FROM WorkGroup WHERE ") +
                        vdb::Connection::upperEquals(QStringLiteral("WGName")) + QStringLiteral(" AND Autoid <> ?"),
                    {n, exceptId > 0 ? exceptId : qint64(0)})
            .toInt();
    return taken > 0 ? text::groupNameExists : QString();
}

qint64 addGroup(vdb::Connection &connection, const QString &name, const QString &memo)
{
    vdb::Transaction transaction(connection);
    // The row has to point at its own Autoid, which is known only after the insert, so ParentId
    // and WorkgroupId are provisional until the update. A group given Autoid 12 ends with ParentId
    // 12 and WorkgroupId "12".
    const qint64 id = connection.insertReturningId(
        QStringLiteral(
            "INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, WGMemo, EnableDel) VALUES (0, '', ?, ?, 1)"),
        {name.trimmed(), memo.trimmed()});
    connection.exec(QStringLiteral("UPDATE WorkGroup SET ParentId = Autoid, WorkgroupId = ? WHERE Autoid = %1").arg(id),
                    {QString::number(id)});
    transaction.commit();
    return id;
}

namespace {

// The condition refers to the outer table by name, so a statement using it must name WorkGroup
// without an alias. Users point to a group by WorkgroupId, not by Autoid.
const QString kHasUsers =
    QStringLiteral("EXISTS (SELECT 1 FROM ScanUser U WHERE U.WorkGroupId = WorkGroup.WorkgroupId)");

} // namespace

QString groupDeleteProblem(vdb::Connection &connection, qint64 groupId)
{
    QSqlQuery q = connection.exec(
        QStringLiteral("SELECT EnableDel, CASE WHEN %1 THEN 1 ELSE 0 END FROM WorkGroup WHERE Autoid = %2")
            .arg(kHasUsers)
            .arg(groupId));
    if (!q.next())
        return text::groupGone;
    if (q.value(0).toInt() != 1)
        return text::groupBuiltIn;
    if (q.value(1).toInt() == 1)
        return text::groupHasUsers;
    return QString();
}

QString deleteGroup(vdb::Connection &connection, qint64 groupId)
{
    const int n =
        connection.execAffected(QStringLiteral("DELETE FROM WorkGroup WHERE Autoid = %1 AND EnableDel = 1 AND NOT %2")
                                    .arg(groupId)
                                    .arg(kHasUsers));
    if (n == 1)
        return QString();
    const QString why = groupDeleteProblem(connection, groupId);
    return why.isEmpty() ? text::groupGone : why;
}

void saveGroupRights(vdb::Connection &connection, qint64 groupId, const QString &rightList)
{
    const int n = connection.execAffected(QStringLiteral("UPDATE WorkGroup SET RightList = ? WHERE Autoid = ?"),
                                          {rightlist::toStored(rightList), groupId});
    if (n != 1)
        throw vdb::DbError(text::groupGone);
}

bool installPowerList(vdb::Connection &connection)
{
    vdb::Transaction transaction(connection);
    // Asked inside the transaction: two clients opening the window on an empty catalogue install it once.
    if (connection.isPostgres())
        connection.exec(QStringLiteral("LOCK TABLE PowerList IN EXCLUSIVE MODE"));
    // On PostgreSQL a second client waits at the lock until the first has finished, so its count
    // then finds the installed rows and it leaves without writing.
    if (connection.scalar(QStringLiteral("SELECT count(*) FROM PowerList")).toInt() > 0)
        return false;
    vdb::installRightsCatalogue(connection);
    transaction.commit();
    return true;
}

QString buildRightList(const QList<PowerRow> &rows)
{
    QList<rightlist::Entry> entries;
    QSet<QString> seen;
    for (const PowerRow &r : rows) {
        const QString name = r.funcName.trimmed();
        // Rows whose function is "0" are category headings and carry no rights. For a repeated
        // function the first row's rights count: "12" with rights A and later "12 " with rights B
        // give one entry, 12 with A.
        if (name.isEmpty() || name == QLatin1String("0") || seen.contains(name))
            continue;
        seen.insert(name);
        entries.append({name, r.setPower.trimmed()});
    }
    return rightlist::encodeList(entries);
}

} // namespace fennix
