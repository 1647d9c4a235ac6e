// Halvix: production orders and the barcode register, opened by the main window's actions and the record browsers.

#include "barcodelist.h"
#include "entryshapes.h"
#include "moduleframe.h"
#include "orderinput.h"

#include "db/connection.h"
#include "ui/hostcontext.h"

#include <QPointer>

#include <cstdint>
#include <type_traits>

namespace {
// The library's form variables: the last window each entry opened.
QPointer<TfrmOrderInput> frmOrderInput;
QPointer<TfrmBarcodeList> frmBarcodeList;
} // namespace

extern "C" {

// The production order `recordId` (0: none), as an MDI child of the host or modally. The main handle is not read.
Q_DECL_EXPORT void DllOrderInput(vui::HostContext *application, vui::HostContext *screen, QWidget *mainHandle,
                                 vdb::Connection *connection, std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    Q_UNUSED(mainHandle);
    frmOrderInput =
        vframe::runEntry<TfrmOrderInput>(application, connection, showAsMDIChild, [&](TfrmOrderInput &form) {
            form.OrderId = recordId;
            form.Host = application;
        });
}

// The barcode register with the row `recordId` (0: none).
Q_DECL_EXPORT void DllBarcode(vui::HostContext *application, vui::HostContext *screen, vdb::Connection *connection,
                              std::int32_t recordId, bool showAsMDIChild)
{
    Q_UNUSED(screen);
    frmBarcodeList =
        vframe::runEntry<TfrmBarcodeList>(application, connection, showAsMDIChild, [&](TfrmBarcodeList &form) {
            form.OpenRowId = recordId;
            form.Host = application;
        });
}
}

static_assert(std::is_same_v<decltype(&DllOrderInput), R6EntryFn>);
static_assert(std::is_same_v<decltype(&DllBarcode), R5EntryFn>);
