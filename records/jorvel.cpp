// Jorvel: the record browsers and the system log viewer, opened by the main window's actions.

#include "auditinglist.h"
#include "entryshapes.h"
#include "moduleframe.h"
#include "recordbrowser.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <type_traits>

namespace {

// Each entry's form variable: the last window it opened.
QPointer<TfrmRecordBrowser> frmBrowser[16];
// This window is of another class than the browsers, so it has a pointer of its own in place of a
// slot in frmBrowser.
QPointer<TfrmAuditingList> frmAuditingList;

// The slot indexes frmBrowser and must lie between 0 and 15. Two entries sharing a slot would
// overwrite each other's pointer. The unit is the key createRecordBrowser looks up.
void open(int slot, const char *unit, vui::HostContext *application, vdb::Connection *connection, bool mdi)
{
    frmBrowser[slot] = vframe::openEntryForm(application, connection, mdi, [&]() -> TfrmRecordBrowser * {
        TfrmRecordBrowser *form = createRecordBrowser(QString::fromLatin1(unit));
        // An unknown unit yields null, which goes back to openEntryForm as it is. Otherwise Host
        // is set before the form is handed over, because its error reports and editor calls use
        // it.
        if (form)
            form->Host = application;
        return form;
    });
}

} // namespace

// Each use defines one exported function and then checks its type. The check turns a changed
// parameter list into a compile error, where a caller holding an S4EntryFn pointer would otherwise
// call it with the wrong arguments.
#define JORVEL_ENTRY(name, slot, unit)                                                                                 \
    Q_DECL_EXPORT void name(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,      \
                            bool showAsMDIChild)                                                                       \
    {                                                                                                                  \
        Q_UNUSED(screen);                                                                                              \
        open(slot, unit, application, connection, showAsMDIChild);                                                     \
    }                                                                                                                  \
    static_assert(std::is_same_v<decltype(&name), S4EntryFn>);

extern "C" {
JORVEL_ENTRY(DllSysLog, 0, "SysLog")
Q_DECL_EXPORT void DllAuditingList(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                                   bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmAuditingList = vframe::openEntryForm(application, connection, showAsMDIChild, [application] {
        auto *form = new TfrmAuditingList;
        form->Host = application;
        return form;
    });
}
static_assert(std::is_same_v<decltype(&DllAuditingList), S4EntryFn>);
// Slot 1 stays empty, since the auditing list does not use the array. Entry and unit names may
// differ, as with DllDeviceData and DeviceDataRecord, so neither can be derived from the other.
JORVEL_ENTRY(DllRepairChargeRecord, 2, "RepairChargeRecord")
JORVEL_ENTRY(DllRepairTrackRecord, 3, "RepairTrackRecord")
JORVEL_ENTRY(DllQCRecord, 4, "QCRecord")
JORVEL_ENTRY(DllRepairResultRecord, 5, "RepairResultRecord")
JORVEL_ENTRY(DllToRepairList, 6, "ToRepairList")
JORVEL_ENTRY(DllRepairRecord, 7, "RepairRecord")
JORVEL_ENTRY(DllChangeWarehouseRecord, 8, "ChangeWarehouseRecord")
JORVEL_ENTRY(DllWarehouseOutRecord, 9, "WarehouseOutRecord")
JORVEL_ENTRY(DllWarehouseInRecord, 10, "WarehouseInRecord")
JORVEL_ENTRY(DllCartonList, 11, "CartonList")
JORVEL_ENTRY(DllDeviceData, 12, "DeviceDataRecord")
JORVEL_ENTRY(DllProductList, 13, "ProductList")
JORVEL_ENTRY(DllOrderList, 14, "OrderList")
JORVEL_ENTRY(DllBarcodeList, 15, "BarcodeListRecord")
}
