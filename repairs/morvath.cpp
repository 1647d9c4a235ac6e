// Morvath: the repair bill windows (application, result, follow-up, charge), opened by the main window's actions,
// the repair bill browsers and the approval centre.

#include "entryshapes.h"
#include "moduleframe.h"
#include "repairbill.h"
#include "repaircharge.h"
#include "repairresult.h"
#include "repairtrack.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
// The library's form variables: the last window of each kind an entry opened.
QPointer<TfrmRepairBill> frmRepairBill;
QPointer<TfrmRepairResult> frmRepairResult;
QPointer<TfrmRepairTrack> frmRepairTrack;
QPointer<TfrmRepairCharge> frmRepairCharge;

template <typename Form>
Form *openBill(vui::HostContext *application, vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    return vframe::runEntry<Form>(application, connection, showAsMDIChild, [&](Form &form) {
        form.OpenBillId = recordId;
        form.Host = application;
    });
}
} // namespace

extern "C" {

// The repair application `recordId` (0: none), as an MDI child of the host or modally.
Q_DECL_EXPORT void DllRepairBill(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                                 std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmRepairBill = openBill<TfrmRepairBill>(application, connection, recordId, showAsMDIChild);
}

// The repair result `recordId` (0: none); the approval centre opens it too.
Q_DECL_EXPORT void DllRepairResultBill(vui::HostContext *application, vui::HostContext *screen,
                                       vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmRepairResult = openBill<TfrmRepairResult>(application, connection, recordId, showAsMDIChild);
}

// The repair follow-up `recordId` (0: none).
Q_DECL_EXPORT void DllRepairTrackBill(vui::HostContext *application, vui::HostContext *screen,
                                      vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmRepairTrack = openBill<TfrmRepairTrack>(application, connection, recordId, showAsMDIChild);
}

// The repair charge `recordId` (0: none).
Q_DECL_EXPORT void DllRepairChargeBill(vui::HostContext *application, vui::HostContext *screen,
                                       vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmRepairCharge = openBill<TfrmRepairCharge>(application, connection, recordId, showAsMDIChild);
}
}

static_assert(std::is_same_v<decltype(&DllRepairBill), R5EntryFn>);
static_assert(std::is_same_v<decltype(&DllRepairResultBill), R5EntryFn>);
static_assert(std::is_same_v<decltype(&DllRepairTrackBill), R5EntryFn>);
static_assert(std::is_same_v<decltype(&DllRepairChargeBill), R5EntryFn>);
