#pragma once

// Changing one's own password, without widgets: the old password is verified against the stored hash and the new one
// stored as a hash, both through the logging and password library.

#include <QString>

#include <cstdint>
#include <functional>

namespace vdb {
class Connection;
}

namespace dravok {

namespace text {
inline const QString noChange = QStringLiteral("该用户不能更改密码！请与系统管理员联系。");
}

struct Passwords
{
    // Empty text when the password cannot be hashed.
    std::function<QString(const QString &password)> encrypt;
    std::function<bool(const QString &password, const QString &stored)> verify;
    bool isValid() const { return encrypt && verify; }
};

// EncryptPW and VerifyPW of libVesker in the program's library folder; false when it or an export is missing.
bool veskerPasswords(Passwords *out);

// Stores the new password of the user when the old one is right and the new one typed twice alike; clears the
// user's "must change at next login" mark. Returns what was wrong, or an empty text. Throws vdb::DbError.
QString changePassword(vdb::Connection &connection, std::int32_t userId, const QString &oldPassword,
                       const QString &newPassword, const QString &repeat, const Passwords &passwords);

} // namespace dravok
