/*
 * Ties an account check to the begin hook of a connection: guardAccount installs the hook, and
 * accountRefusal reads the user's row through that same connection each time and turns it into a
 * refusal text or an empty string.
 */
#include "accountguard.h"

#include "db/connection.h"

#include <QSqlQuery>

namespace shell {

QString accountRefusal(vdb::Connection &connection, std::int32_t userId)
{
    QSqlQuery q =
        connection.exec(QStringLiteral("SELECT DisabledStatus, Locked FROM ScanUser WHERE Autoid = ?"), {userId});
    if (!q.next())
        return QStringLiteral("当前用户已被删除，不能再修改数据，请退出系统！");
    const bool disabled = q.value(0).toInt() == 1;
    const bool locked = q.value(1).toInt() == 1;
    q.finish();
    if (disabled)
        return QStringLiteral("当前用户的账户已停用，不能再修改数据，请退出系统！");
    if (locked)
        return QStringLiteral("当前用户的账户已锁定，不能再修改数据，请退出系统！");
    return {};
}

void guardAccount(vdb::Connection *connection, std::int32_t userId, std::function<void(const QString &)> refused)
{
    if (!connection)
        return;
    if (userId <= 0) {
        connection->setBeginHook({});
        return;
    }
    connection->setBeginHook([userId, refused = std::move(refused)](vdb::Connection &c) {
        const QString why = accountRefusal(c, userId);
        if (why.isEmpty())
            return;
        // The throw is what refuses the transaction; the callback runs before it and may be empty,
        // hence the test.
        if (refused)
            refused(why);
        throw vdb::DbError(why);
    });
}

} // namespace shell
