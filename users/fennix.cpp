// Fennix: the users window and the workgroups and rights window, opened by the main window's actions.

#include "entryshapes.h"
#include "grouppower.h"
#include "moduleframe.h"
#include "usermain.h"

#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
QPointer<TfrmUserMain> frmUserMain;
QPointer<TfrmGroupPower> frmGroupPower;
} // namespace

extern "C" {

Q_DECL_EXPORT void DllUser(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                           bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmUserMain = vframe::runEntry<TfrmUserMain>(application, connection, showAsMDIChild,
                                                 [&](TfrmUserMain &form) { form.Host = application; });
}

Q_DECL_EXPORT void DllWorkgroup(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                                bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmGroupPower = vframe::runEntry<TfrmGroupPower>(application, connection, showAsMDIChild,
                                                     [&](TfrmGroupPower &form) { form.Host = application; });
}

// Kept for callers that look it up; it does nothing.
Q_DECL_EXPORT void ReadRight(std::int32_t) {}
}

static_assert(std::is_same_v<decltype(&DllUser), S4EntryFn>);
static_assert(std::is_same_v<decltype(&DllWorkgroup), S4EntryFn>);
