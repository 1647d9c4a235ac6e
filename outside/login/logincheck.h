#pragma once

// The checks of the login, without any window: who may log in, and the set-up of the built-in administrator on a
// database that has no user yet.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vdb {
class Connection;
}

namespace vlogin {

// The stored form of passwords (the logging and password library's EncryptPW and VerifyPW).
struct Passwords
{
    // Empty text when the password cannot be hashed.
    std::function<QString(const QString &password)> encrypt;
    std::function<bool(const QString &password, const QString &stored)> verify;
    bool isValid() const { return encrypt && verify; }
};

// Through libVesker of the program's library folder. False when it is missing.
bool veskerPasswords(Passwords *out, QString *error = nullptr);

struct LoginResult
{
    bool ok = false;
    std::int32_t userId = 0;
    QString loginName; // ScanUser.LoginId as stored
    QString message;   // why it was refused
};

namespace text {
inline const QString caption = QStringLiteral("用户登录");
inline const QString noName = QStringLiteral("请输入登录用户名！");
inline const QString wrong = QStringLiteral("用户名或密码错误！");
inline const QString locked = QStringLiteral("该账户已锁定，不能登录！请与系统管理员联系。");
inline const QString disabled = QStringLiteral("该账户已停用，不能登录！请与系统管理员联系。");
inline const QString notYet = QStringLiteral("该账户尚未到有效期，不能登录！");
inline const QString expired = QStringLiteral("该账户已过有效期，不能登录！请与系统管理员联系。");
inline const QString tooMany = QStringLiteral("登录失败已达三次，程序将退出！");
inline const QString adminCaption = QStringLiteral("设置系统管理员");
inline const QString adminMismatch = QStringLiteral("两次输入的密码不一致！");
inline const QString adminTooShort = QStringLiteral("系统管理员密码不能少于6个字符！");
inline const QString serverUnreachable =
    QStringLiteral("无法连接数据库服务器！请检查服务器地址、端口、数据库名、用户名和密码，以及服务器是否已启动。");
// Asked before a database file is made where none is: a mistyped path must not create folders and an empty database.
inline const QString newDatabaseFile = QStringLiteral("数据库文件不存在：\n%1\n是否在此位置新建一个空数据库？");
inline const QString fileUnusable = QStringLiteral("无法打开数据库文件！请检查文件路径和访问权限。");
inline const QString adminHashFailed = QStringLiteral("密码加密失败，系统管理员未创建！");
inline const QString adminExists = QStringLiteral("数据库中已有用户，系统管理员不能再设置！");
inline const QString mustChange = QStringLiteral("该账户须在本次登录时修改密码，密码未修改，不能登录！");
} // namespace text

constexpr int kMinAdministratorPassword = 6;
constexpr int kMaxAttempts = 3;

// After a login: a user marked "用户下次登录需更改密码", and allowed to change the password, is shown the password
// dialog (`changeDialog`); true when the user may go on (no change asked, or the change was stored).
bool passesPasswordChange(vdb::Connection &connection, std::int32_t userId, const std::function<void()> &changeDialog);

class LoginCheck
{
public:
    LoginCheck(vdb::Connection &connection, Passwords passwords);

    // A database without any user: the built-in administrator must be set up before anyone can log in.
    bool needsAdministrator();
    // The built-in administrator's login, as this database keeps it.
    QString administratorLogin();

    // Creates the built-in administrator with this password (typed twice), and a workgroup for it when the database
    // has none. Refused, with nothing written, once any user exists. Throws vdb::DbError.
    LoginResult createAdministrator(const QString &password, const QString &repeat);

    // Checks a login; it never changes a row. Throws vdb::DbError.
    LoginResult login(const QString &loginName, const QString &password);

private:
    vdb::Connection &m_connection;
    Passwords m_passwords;
};

} // namespace vlogin
