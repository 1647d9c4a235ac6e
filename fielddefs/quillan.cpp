// The field definitions library: one window, opened as an MDI child of the host.

#include "entryshapes.h"
#include "fielddefine.h"
#include "moduleframe.h"

#include <type_traits>

extern "C" {

Q_DECL_EXPORT void DllFieldDefine(vui::HostContext *application, vui::HostContext *, QWidget *,
                                  vdb::Connection *connection, bool showAsMDIChild)
{
    vframe::openEntryForm(application, connection, showAsMDIChild, [] { return new TfrmFieldDefine; });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&DllFieldDefine), S5EntryFn>);
