/*
 * Keeps one user id, login name and connection pointer for the whole process; the setters replace
 * them and the C-linkage exports hand them out.
 */
#include "fakehost.h"

#include "text/gbk.h"

#include <QtGlobal>

#include <cstdint>

namespace {
std::int32_t g_userId = 0;
char g_loginName[32] = {0};
vdb::Connection *g_connection = nullptr;
const char g_caption[] = "Velmora";
} // namespace

extern "C" {
Q_DECL_EXPORT std::int32_t GetUserId()
{
    return g_userId;
}
Q_DECL_EXPORT const char *GetUserName()
{
    return g_loginName;
}
Q_DECL_EXPORT const char *GetMainCaption()
{
    return g_caption;
}
Q_DECL_EXPORT vdb::Connection **GetDBCnn()
{
    // Callers get the variable's address, so one kept from before sees each later setConnection.
    return &g_connection;
}
}

namespace fakehost {
void setUser(int userId, const QString &loginName)
{
    g_userId = userId;
    vtext::writeGbkField(g_loginName, 31, loginName);
}
void setConnection(vdb::Connection *connection)
{
    g_connection = connection;
}
} // namespace fakehost
