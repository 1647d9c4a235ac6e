// Nuvrel: the stock voucher windows, opened by the main window's actions and the voucher browsers.

#include "entryshapes.h"
#include "moduleframe.h"
#include "warehousevoucher.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
// The library's form variable: the last stock-in window an entry opened.
QPointer<TfrmWarehouseVoucher> frmWarehouseVoucher;
} // namespace

extern "C" {

// The stock-in voucher with the voucher `recordId` (0: none), as an MDI child of the host or modally.
Q_DECL_EXPORT void DllWarehouseVoucher(vui::HostContext *application, vui::HostContext *screen,
                                       vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmWarehouseVoucher = vframe::runEntry<TfrmWarehouseVoucher>(application, connection, showAsMDIChild,
                                                                 [&](TfrmWarehouseVoucher &form) {
                                                                     form.OpenBillId = recordId;
                                                                     form.Host = application;
                                                                 });
}
}

static_assert(std::is_same_v<decltype(&DllWarehouseVoucher), R5EntryFn>);
