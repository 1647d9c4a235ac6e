// The base-data library: one editor window per table, opened as an MDI child of the host.

#include "entryshapes.h"
#include "moduleframe.h"
#include "tableeditor.h"

#include <type_traits>

namespace {

// Shared by the entries below, which differ in the table definition they pass. Creation is handed
// over as a lambda, so openEntryForm decides when the window is built.
void openEditor(vui::HostContext *application, vdb::Connection *connection, bool showAsMDIChild,
                const zentil::TableSpec &tableDef)
{
    // The lambda holds tableDef by reference and the editor keeps a reference too (its m_spec), so
    // the definition must outlive the window: a temporary or a local must not be passed here.
    vframe::openEntryForm(application, connection, showAsMDIChild, [&] { return new TfrmTableEditor(tableDef); });
}

} // namespace

extern "C" {

// The unnamed parameters are part of the agreed signature and are not used.
Q_DECL_EXPORT void DllCustomerList(vui::HostContext *application, vui::HostContext *, QWidget *,
                                   vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::customers());
}

Q_DECL_EXPORT void DllProductLine(vui::HostContext *application, vui::HostContext *, QWidget *,
                                  vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::productLines());
}

// Unlike its neighbours, this entry has no QWidget parameter, so it is checked against S4EntryFn
// below. Called through the longer signature, its connection and flag would arrive in the wrong
// positions.
Q_DECL_EXPORT void DllEloadcellScale(vui::HostContext *application, vui::HostContext *, vdb::Connection *connection,
                                     bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::devices());
}

Q_DECL_EXPORT void DllErrorMessage(vui::HostContext *application, vui::HostContext *, QWidget *,
                                   vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::faultSymptoms());
}

Q_DECL_EXPORT void DllProductType(vui::HostContext *application, vui::HostContext *, QWidget *,
                                  vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::productTypes());
}

Q_DECL_EXPORT void DllWarehouseList(vui::HostContext *application, vui::HostContext *, QWidget *,
                                    vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::warehouses());
}

Q_DECL_EXPORT void DllSysParam(vui::HostContext *application, vui::HostContext *, QWidget *,
                               vdb::Connection *connection, bool showAsMDIChild)
{
    openEditor(application, connection, showAsMDIChild, zentil::systemParameters());
}

} // extern "C"

// An extern "C" symbol carries no parameter types, so a changed signature would still be found by
// name and then be called with the wrong arguments. These checks make such a change fail the build
// instead.
static_assert(std::is_same_v<decltype(&DllCustomerList), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllProductLine), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllEloadcellScale), S4EntryFn>);
static_assert(std::is_same_v<decltype(&DllErrorMessage), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllProductType), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllWarehouseList), S5EntryFn>);
static_assert(std::is_same_v<decltype(&DllSysParam), S5EntryFn>);
