#include "pickers.h"

#include "billeditor.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dialogs/rondex.h"
#include "ui/messages.h"

namespace nuvrel {

namespace {

// Rondex's picker `entry` called with the window, the shared connection and `args`; 0 when none was picked or the
// library is missing (said to the user) or lacks the entry.
template <typename Fn, typename... Args> std::int32_t callPicker(QWidget *window, const char *entry, Args... args)
{
    const QFunctionPointer fn = vframe::windowLibraryEntry(window, QStringLiteral("Rondex"), entry);
    if (!fn)
        return 0;
    return reinterpret_cast<Fn>(fn)(window, nullptr, ModuleCnn, args...);
}

} // namespace

int pickWarehouse(TfrmBillEditor *window, std::int32_t kind)
{
    const std::int32_t id = callPicker<DllWarehouseSelectFn>(window, "DllWarehouseSelect", kind, std::int32_t(0));
    if (id > 0 && window->Aq_Warehouse && !window->Aq_Warehouse->contains(id))
        window->reloadWarehouses();
    return id;
}

int pickCustomer(QWidget *window)
{
    return callPicker<DllCustomerSelectFn>(window, "DllCustomerSelect", std::int32_t(0));
}

} // namespace nuvrel
