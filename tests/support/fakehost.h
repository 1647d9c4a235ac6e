#pragma once

#include <QString>

namespace vdb {
class Connection;
}

// Stands in for the main program's exports in test processes (the test executable exports them like brevant does),
// so libraries that look up GetUserId, GetUserName, GetMainCaption and GetDBCnn find them.
namespace fakehost {
void setUser(int userId, const QString &loginName);
void setConnection(vdb::Connection *connection);
} // namespace fakehost
