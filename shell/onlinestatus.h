#pragma once

// The logged-in user's ScanUser row kept marked online while the program runs, and the rows of clients that stopped
// refreshing cleared, all by the database server's clock.

#include <QString>

#include <cstdint>

namespace vdb {
class Connection;
}

namespace shell {

// A row not refreshed for this long belongs to a client that is gone.
constexpr int kOnlineExpiryMinutes = 30;
// The refresh comes well inside the expiry, so a late tick (a busy window, a slow statement) never lets another client
// clear a live user.
constexpr int kOnlineRefreshTicks = 10 * 60;

// The computer name for LoginFromComputer: the host name cut to 15 characters, "NameNULL" when there is none.
QString computerName();

// Marks the user online (setting LoginTime too when asked) or offline, then clears every row whose UpdateTime lies
// more than the expiry before the server's time. Nothing without an open connection. Throws vdb::DbError.
void updateOnlineStatus(vdb::Connection *connection, std::int32_t userId, bool setLoginTime, bool online,
                        const QString &computer = computerName());

} // namespace shell
