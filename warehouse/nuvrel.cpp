// Nuvrel: the stock voucher windows (stock-in, stock-out, transfer), opened by the main window's actions and the
// voucher browsers.

#include "changewarehouse.h"
#include "deliveryvoucher.h"
#include "entryshapes.h"
#include "moduleframe.h"
#include "warehousevoucher.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
// The library's form variables: the last window of each kind an entry opened.
QPointer<TfrmWarehouseVoucher> frmWarehouseVoucher;
QPointer<TfrmDeliveryVoucher> frmDeliveryVoucher;
QPointer<TfrmChangeWarehouse> frmChangeWarehouse;

template <typename Form>
Form *openVoucher(vui::HostContext *application, vdb::Connection *connection, std::int32_t recordId,
                  bool showAsMDIChild)
{
    return vframe::runEntry<Form>(application, connection, showAsMDIChild, [&](Form &form) {
        form.OpenBillId = recordId;
        form.Host = application;
    });
}
} // namespace

extern "C" {

// The stock-in voucher with the voucher `recordId` (0: none), as an MDI child of the host or modally.
Q_DECL_EXPORT void DllWarehouseVoucher(vui::HostContext *application, vui::HostContext *screen,
                                       vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmWarehouseVoucher = openVoucher<TfrmWarehouseVoucher>(application, connection, recordId, showAsMDIChild);
}

// The stock-out voucher with the voucher `recordId` (0: none).
Q_DECL_EXPORT void DllDeliveryVoucher(vui::HostContext *application, vui::HostContext *screen,
                                      vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmDeliveryVoucher = openVoucher<TfrmDeliveryVoucher>(application, connection, recordId, showAsMDIChild);
}

// The warehouse transfer with the transfer `recordId` (0: none).
Q_DECL_EXPORT void DllChangeWarehouse(vui::HostContext *application, vui::HostContext *screen,
                                      vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmChangeWarehouse = openVoucher<TfrmChangeWarehouse>(application, connection, recordId, showAsMDIChild);
}
}

static_assert(std::is_same_v<decltype(&DllWarehouseVoucher), R5EntryFn>);
static_assert(std::is_same_v<decltype(&DllDeliveryVoucher), R5EntryFn>);
static_assert(std::is_same_v<decltype(&DllChangeWarehouse), R5EntryFn>);
