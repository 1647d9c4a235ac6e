// Yarvik: the scanning stations of the production floor, opened from the main window's data-collection actions and
// from the carton browser.

#include "windows.h"

#include "entryshapes.h"
#include "moduleframe.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <cstdint>
#include <type_traits>

using namespace yarvik;

namespace {

// The window is built inside the callable, so openEntryForm decides when the constructor runs. The
// callable captures args by reference, so it must not be kept beyond this call.
template <typename Form, typename... Args>
void open(vui::HostContext *application, vdb::Connection *connection, bool showAsMDIChild, Args... args)
{
    vframe::openEntryForm(application, connection, showAsMDIChild, [&] { return new Form(args...); });
}

} // namespace

extern "C" {

// "产品录入". The main window handle is not read.
Q_DECL_EXPORT void DllProductInput(vui::HostContext *application, vui::HostContext *, QWidget *,
                                   vdb::Connection *connection, bool showAsMDIChild)
{
    open<TfrmProductInput>(application, connection, showAsMDIChild);
}

// "包装箱录入".
Q_DECL_EXPORT void DllCartoncodeUpdate(vui::HostContext *application, vui::HostContext *, QWidget *,
                                       vdb::Connection *connection, std::int32_t, bool showAsMDIChild)
{
    // The unnamed integer is accepted and ignored: the entry has to keep the six-parameter shape
    // R6EntryFn that the assertions below compare it with.
    open<TfrmCartoncodeUpdate>(application, connection, showAsMDIChild);
}

// "产品装箱", opened on the carton `recordId` (0: none yet).
Q_DECL_EXPORT void DllCartonInput(vui::HostContext *application, vui::HostContext *, QWidget *,
                                  vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    // Written out instead of going through open(), because the form needs a further call after
    // construction and before it is handed over.
    vframe::openEntryForm(application, connection, showAsMDIChild, [&] {
        auto *form = new TfrmCartonInput;
        // With recordId 57 the form starts on carton 57. With 0 or a negative value openCarton is
        // skipped, the carton id stays 0 and the user begins by entering a code.
        if (recordId > 0)
            form->openCarton(recordId);
        return form;
    });
}

// "货架录入".
Q_DECL_EXPORT void DllPalletInput(vui::HostContext *application, vui::HostContext *, QWidget *,
                                  vdb::Connection *connection, std::int32_t, bool showAsMDIChild)
{
    open<TfrmPalletInput>(application, connection, showAsMDIChild);
}

// The device entries take no window handle, which gives them the four-parameter shape S4EntryFn.
// They differ only in the object name and caption passed to the same window class.
Q_DECL_EXPORT void DllGetWeigh(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                               bool showAsMDIChild)
{
    open<TfrmDeviceWindow>(application, connection, showAsMDIChild, QStringLiteral("frmGetWeigh"),
                           QStringLiteral("产品称重"));
}

Q_DECL_EXPORT void DllDeviceData(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                                 bool showAsMDIChild)
{
    // Form name first, caption second: both are QString, so swapping them would still compile.
    open<TfrmDeviceWindow>(application, connection, showAsMDIChild, QStringLiteral("frmDeviceData"),
                           QStringLiteral("设备数据"));
}

Q_DECL_EXPORT void DllUserData(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                               bool showAsMDIChild)
{
    open<TfrmDeviceWindow>(application, connection, showAsMDIChild, QStringLiteral("frmUserData"),
                           QStringLiteral("用户数据"));
}

Q_DECL_EXPORT void DllOtherData(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                                bool showAsMDIChild)
{
    open<TfrmDeviceWindow>(application, connection, showAsMDIChild, QStringLiteral("frmOtherData"),
                           QStringLiteral("其它数据"));
}
}

// C linkage drops the parameter types from the exported names, so a caller that resolves an entry
// by name gets no type check. Comparing the types here turns a changed parameter list into a build
// error.
static_assert(std::is_same_v<decltype(&DllProductInput), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllCartoncodeUpdate), R6EntryFn>);
static_assert(std::is_same_v<decltype(&DllCartonInput), R6EntryFn>);
static_assert(std::is_same_v<decltype(&DllPalletInput), R6EntryFn>);
static_assert(std::is_same_v<decltype(&DllGetWeigh), S4EntryFn>);
static_assert(std::is_same_v<decltype(&DllDeviceData), S4EntryFn>);
static_assert(std::is_same_v<decltype(&DllUserData), S4EntryFn>);
static_assert(std::is_same_v<decltype(&DllOtherData), S4EntryFn>);
