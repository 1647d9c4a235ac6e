#include "pickers.h"

#include "billeditor.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dialogs/rondex.h"
#include "ui/messages.h"

namespace nuvrel {

int pickWarehouse(TfrmBillEditor *window, std::int32_t kind)
{
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    const QFunctionPointer fn =
        vframe::resolveLibraryEntry(LibraryPath(QStringLiteral("Rondex")), "DllWarehouseSelect", &status);
    if (status == vframe::EntryStatus::LibraryMissing) {
        vui::Messages::libraryLoadFailed(window);
        return 0;
    }
    if (!fn)
        return 0;
    const std::int32_t id = reinterpret_cast<DllWarehouseSelectFn>(fn)(window, nullptr, ModuleCnn, kind, 0);
    if (id > 0 && window->Aq_Warehouse && !window->Aq_Warehouse->contains(id))
        window->reloadWarehouses();
    return id;
}

} // namespace nuvrel
