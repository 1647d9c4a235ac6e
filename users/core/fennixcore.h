#pragma once

// Users, workgroups and their rights without widgets: the checks and writes behind the users and workgroups windows.
// Every function works on the connection it is handed and throws vdb::DbError on database failures.

#include <QList>
#include <QString>
#include <QVariant>

namespace vdb {
class Connection;
}

namespace fennix {

namespace text {
inline const QString noRights = QStringLiteral("对不起，您当前用户没有相应权限！");
inline const QString nameEmpty = QStringLiteral("员工姓名不能为空！");
inline const QString loginEmpty = QStringLiteral("用户登录名不能为空！");
inline const QString loginExists = QStringLiteral("用户登录名已存在！");
inline const QString loginTooLong = QStringLiteral("用户登录名不能超过30个字节（15个汉字）！");
inline const QString loginBadChars = QStringLiteral("用户登录名含有系统不能保存的字符！");
inline const QString loginReserved = QStringLiteral("该登录名为系统管理员保留，不能使用！");
inline const QString passwordBadChars = QStringLiteral("登录密码含有系统不能保存的字符！");
inline const QString passwordHashFailed = QStringLiteral("密码加密失败，用户未保存！");
inline const QString builtInUser = QStringLiteral("该用户为系统内置用户，不能删除？");
inline const QString userInFlow = QStringLiteral("该用户是单据审批流程的审批人或代理人，不能删除！");
inline const QString builtInNotStopped = QStringLiteral("该用户为系统内置用户，不能停用！");
inline const QString userGone = QStringLiteral("该用户已被其他用户删除！");
inline const QString groupNameEmpty = QStringLiteral("工作组名称不能为空！");
inline const QString groupNameExists = QStringLiteral("工作组名称已存在！");
inline const QString groupBuiltIn = QStringLiteral("该工作组为系统内置工作组，不能删除！");
inline const QString groupHasUsers = QStringLiteral("该工作组下还有用户，不能删除！");
inline const QString groupGone = QStringLiteral("该工作组已被其他用户删除！");
} // namespace text

// The login record holds the login name in 31 GBK bytes with its terminating zero.
constexpr int kLoginBytes = 30;

// Which boxes of the user dialog can be changed, from the five values the boxes hold.
struct Interlocks
{
    bool nextLogin = true;    // "用户下次登录需更改密码"
    bool noChange = true;     // "用户不能更改密码"
    bool neverExpires = true; // "账户永不过期"
    bool locked = true;
    bool stopped = true;
    bool validity = true; // the four date and time pickers
};
Interlocks userInterlocks(bool nextLogin, bool noChange, bool neverExpires, bool locked, bool stopped);

// Whether GBK holds the text unchanged (otherwise the login record or the password hash would see "?").
bool gbkHolds(const QString &text);
// Empty when the trimmed login can be stored; else the message.
QString loginProblem(const QString &login);
QString passwordProblem(const QString &password);
// The administrator's login may not be created, nor taken by renaming another user; its own row keeps it.
bool loginReserved(vdb::Connection &connection, const QString &login, qint64 editedUserId);
// A user other than `exceptId` (0: none) holds the login, without regard to letter case.
bool loginTaken(vdb::Connection &connection, const QString &login, qint64 exceptId);

// Why the user cannot be deleted (built in, named by an approval step, gone), or empty.
QString userDeleteProblem(vdb::Connection &connection, qint64 userId);
// Deletes the user unless one of those reasons holds at the moment of the delete; returns the reason, or empty.
QString deleteUser(vdb::Connection &connection, qint64 userId);

// Marks the user disabled ("账户已停用"); a built-in user stays as it is. Returns why nothing changed, or empty.
QString disableUser(vdb::Connection &connection, qint64 userId);

// The workgroup dialog's check of a name: empty, or held by another group without regard to letter case.
QString groupNameProblem(vdb::Connection &connection, const QString &name, qint64 exceptId);
// Adds a top-level group (ParentId and WorkgroupId its own Autoid) in one transaction; returns its Autoid.
qint64 addGroup(vdb::Connection &connection, const QString &name, const QString &memo);
QString groupDeleteProblem(vdb::Connection &connection, qint64 groupId);
// Deletes the group unless it is built in or has users at the moment of the delete; returns the reason, or empty.
QString deleteGroup(vdb::Connection &connection, qint64 groupId);
// Writes a group's rights text in one statement; throws when the group no longer exists.
void saveGroupRights(vdb::Connection &connection, qint64 groupId, const QString &rightList);

// Installs the built-in rights catalogue in one transaction when PowerList holds no row; true when it did.
bool installPowerList(vdb::Connection &connection);

// One catalogue row's rights as the workgroups window holds them.
struct PowerRow
{
    QString funcName;
    QString setPower;
};
// The RightList text of catalogue rows in catalogue order: a function named by several rows is written once.
QString buildRightList(const QList<PowerRow> &rows);

} // namespace fennix
