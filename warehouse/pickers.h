#pragma once

// The Rondex pickers of the stock voucher windows' header editors.

#include <cstdint>

class QWidget;
class TfrmBillEditor;

namespace nuvrel {

// Which warehouses a picker lists: those that take stock in, or those that give stock out.
constexpr std::int32_t kStockInWarehouses = 500;
constexpr std::int32_t kStockOutWarehouses = 501;

// Warehouse.Autoid chosen in Rondex's list (0: none); the window's warehouse names are read again for a warehouse
// made after it opened.
int pickWarehouse(TfrmBillEditor *window, std::int32_t kind);
// CustomerList.Autoid chosen in Rondex's list of customers still cooperating (0: none).
int pickCustomer(QWidget *window);

} // namespace nuvrel
