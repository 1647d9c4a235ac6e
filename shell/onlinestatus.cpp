/*
 * Writes the online marks of ScanUser: first the given user's own row, then one sweep over the
 * rows that have gone stale. Both steps use a single reading of the server's clock, so the clocks
 * of the client computers play no part.
 */
#include "onlinestatus.h"

#include "db/connection.h"

#include <QSysInfo>

namespace shell {

QString computerName()
{
    const QString name = QSysInfo::machineHostName().left(15);
    return name.isEmpty() ? QStringLiteral("NameNULL") : name;
}

void updateOnlineStatus(vdb::Connection *c, std::int32_t userId, bool setLoginTime, bool online,
                        const QString &computer)
{
    if (!c || !c->isOpen())
        return;
    const QDateTime now = c->serverTime();
    if (online) {
        const QVariant stamp = c->bindDateTime(now);
        if (setLoginTime)
            c->exec(
                QStringLiteral("UPDATE ScanUser SET Online = 1, LoginFromComputer = ?, UpdateTime = ?, LoginTime = ? "
                               "WHERE Autoid = ?"),
                {computer, stamp, stamp, userId});
        else
            c->exec(QStringLiteral(
                        "UPDATE ScanUser SET Online = 1, LoginFromComputer = ?, UpdateTime = ? WHERE Autoid = ?"),
                    {computer, stamp, userId});
    } else {
        c->exec(QStringLiteral("UPDATE ScanUser SET Online = 0, UpdateTime = NULL, LoginTime = NULL WHERE Autoid = ?"),
                {userId});
    }
    // With the expiry at 30 minutes and the server at 12:00, rows stamped before 11:30 are cleared
    // and one stamped exactly 11:30 stays. The row just marked online carries the current time and
    // so survives.
    c->exec(QStringLiteral("UPDATE ScanUser SET Online = 0, UpdateTime = NULL, LoginTime = NULL "
                           "WHERE UpdateTime IS NOT NULL AND UpdateTime < ?"),
            {c->bindDateTime(now.addSecs(-60 * kOnlineExpiryMinutes))});
}

} // namespace shell
