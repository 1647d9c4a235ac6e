#pragma once

// The exports of the main program, looked up by name on the running program (dlsym) by the module libraries and the
// stand-ins. Text results point into host-owned GBK bytes, valid for the whole run.

#include <cstdint>

class QObject;
class QString;
namespace vdb {
class Connection;
}

extern "C" {
using GetUserIdFn = std::int32_t (*)();
using GetUserNameFn = const char *(*)();
using GetMainCaptionFn = const char *(*)();
// The address of the host's field holding the shared connection.
using GetDBCnnFn = vdb::Connection **(*)();
// The data set of the given component name ("AT_USER" in any letter case) or null.
using ExportDataSetFn = QObject *(*)(const QString &name);
}

namespace host {

// Each lookup asks the running program anew; nothing is cached. Missing exports give 0, empty text or null.
std::int32_t userId();
QString userName();
QString mainCaption();
vdb::Connection *connection();

} // namespace host
