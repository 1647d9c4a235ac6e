/*
 * Changes a user's password as an ordered chain of checks on one ScanUser row, ending in a single
 * conditional UPDATE. The hashing itself is reached through two callbacks that veskerPasswords
 * binds to library exports, converting the typed password to GBK and the stored hash to and from
 * Latin-1. A refusal comes back as message text and success as an empty string.
 */
#include "passwordchange.h"

#include "projectfun.h"
#include "vesker.h"

#include "db/connection.h"
#include "text/gbk.h"

#include <QFileInfo>
#include <QLibrary>
#include <QSqlQuery>

namespace dravok {

bool veskerPasswords(Passwords *out)
{
    const QString path = LibraryPath(QStringLiteral("Vesker"));
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QLibrary library(path);
    // The callbacks keep raw function pointers after this local QLibrary object is gone, so the
    // hint asks for the code to stay mapped. It has to be set before load().
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return false;
    auto encrypt = reinterpret_cast<EncryptPWFn>(library.resolve("EncryptPW"));
    auto verify = reinterpret_cast<VerifyPWFn>(library.resolve("VerifyPW"));
    if (!encrypt || !verify)
        return false;
    out->encrypt = [encrypt](const QString &password) {
        // A null result from the library turns into an empty QString, which changePassword reports
        // as a failed hash.
        return QString::fromLatin1(encrypt(vtext::toGbk(password).constData()));
    };
    out->verify = [verify](const QString &password, const QString &stored) {
        return verify(vtext::toGbk(password).constData(), stored.toLatin1().constData()) == 1;
    };
    return true;
}

QString changePassword(vdb::Connection &connection, std::int32_t userId, const QString &oldPassword,
                       const QString &newPassword, const QString &repeat, const Passwords &passwords)
{
    QSqlQuery user =
        connection.exec(QStringLiteral("SELECT UserPassword, DisableChagePW FROM ScanUser WHERE Autoid = ?"), {userId});
    if (!user.next())
        return QStringLiteral("当前用户不存在！");
    const QString stored = user.value(0).toString();
    if (user.value(1).toInt() == 1)
        return text::noChange;
    if (!passwords.verify(oldPassword, stored))
        return QStringLiteral("原密码不正确！");
    if (newPassword.isEmpty())
        return QStringLiteral("新密码不能为空！");
    if (newPassword != repeat)
        return QStringLiteral("两次输入的新密码不一致！");
    const QString hashed = passwords.encrypt(newPassword);
    if (hashed.isEmpty())
        return QStringLiteral("密码加密失败，密码未修改！");
    // Only over the hash that was verified: a change made meanwhile elsewhere is not overwritten unseen.
    const int changed = connection.execAffected(
        QStringLiteral(
            "UPDATE ScanUser SET UserPassword = ?, DravokNextLogin = 0 WHERE Autoid = ? AND UserPassword = ?"),
        {hashed, userId, stored});
    // Zero rows means that the row is gone or that its hash no longer equals the one read above.
    if (changed != 1)
        return QStringLiteral("密码已在别处被修改，请重新输入原密码！");
    return QString();
}

} // namespace dravok
