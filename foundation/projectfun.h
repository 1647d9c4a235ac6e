#pragma once

// The shared unit compiled into every module library. Each library has its own copy (hidden visibility) with its own
// connection variable, set by every window entry before its window is created.

#include "rights.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vdb {
class Connection;
}

// The shared connection as handed to this library's last entry call; never opened, closed or freed here.
extern vdb::Connection *ModuleCnn;

std::int32_t HostUserId();
QString HostUserName();
QString HostMainCaption();

// The database server's clock. Throws vdb::DbError.
QDateTime GetServerTime();

// One log entry through the logging library; shows "调用动态库失败！" when it cannot be loaded.
void WriteSysLog(const QString &module, const QString &operation, const QString &detail, const QDateTime &operateTime);

// The identity the next row of the table will receive, from the logging and numbering library; 0 when missing.
std::int32_t FetchNextId(const QString &tableName);

// Clears the flags, then fills them from the rights library. True when the library was reached.
bool QueryUserRights(std::int32_t userId, std::int32_t rightsModuleId, TRightFlags &rights);

// AFGroup.Autoid of the approval flow group that applies to the bill kind on that day; 0 when none. Throws
// vdb::DbError.
std::int32_t FindAFGroup(std::int32_t auditBillKind, const QDateTime &validOn);

// Absolute path of a library of the program's library folder by its base name ("Vesker" -> ".../libVesker.so").
QString LibraryPath(const QString &name);
