#pragma once

// The shapes of the window entries the main window and the record browsers call by name. A library declares its
// entry with the same parameter list and checks it against the shape:
//   static_assert(std::is_same_v<decltype(&DllWarehouseList), S5EntryFn>);
// Application and Screen are the host context (one pointer, handed twice); MainHandle and AppHandle are the host's
// main window. ShowAsMDIChild is one byte, true for an MDI child of the host. No entry returns a value or throws.

#include <cstdint>

class QWidget;
namespace vdb {
class Connection;
}
namespace vui {
struct HostContext;
}

extern "C" {
// Application, Screen, Connection, ShowAsMDIChild.
using S4EntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                           bool showAsMDIChild);
// Application, Screen, MainHandle, Connection, ShowAsMDIChild.
using S5EntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, QWidget *mainHandle,
                           vdb::Connection *connection, bool showAsMDIChild);
// Application, Screen, Connection, RecordId (0: no record, an empty bill), ShowAsMDIChild.
using R5EntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                           std::int32_t recordId, bool showAsMDIChild);
// Application, Screen, MainHandle, Connection, RecordId, ShowAsMDIChild (order entry, the scanning entry windows).
using R6EntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, QWidget *mainHandle,
                           vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild);
// Application, Screen, Connection, barcode (GBK, zero-terminated), check mode, ShowAsMDIChild (quality check).
using QualityEntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                                const char *barcode, std::int32_t checkMode, bool showAsMDIChild);
// Application, Screen, Connection, text (GBK, zero-terminated), ShowAsMDIChild (quality tracking report).
using TextEntryFn = void (*)(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                             const char *text, bool showAsMDIChild);
// AppHandle, Screen, Connection, the logged-in user's ScanUser.Autoid (change password: a modal dialog).
using UserDialogEntryFn = void (*)(QWidget *appHandle, vui::HostContext *screen, vdb::Connection *connection,
                                   std::int32_t userId);
}
