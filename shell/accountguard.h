#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace vdb {
class Connection;
}

namespace shell {

// A session outlives the state of its account: another administrator may disable or lock it while the program runs.
// Every change of data checks the account afresh, inside the change's own transaction, so that nothing is written
// for an account that may no longer change anything.

// Why the account `userId` may no longer change data (empty when it may). Throws vdb::DbError.
QString accountRefusal(vdb::Connection &connection, std::int32_t userId);

// Makes every transaction on `connection` check the account `userId` first and refuse with a vdb::DbError carrying
// the text. `refused` is called with the text each time, inside the refused transaction: it only takes note (the
// main window queues its exit offer), as no box may come up while a transaction is open. A user id of 0 or less
// (a login without an account row) checks nothing.
void guardAccount(vdb::Connection *connection, std::int32_t userId, std::function<void(const QString &)> refused);

} // namespace shell
