/*
 * Builds the entry window for stock-in bills on top of TfrmBillEditor, with a warehouse as the
 * only header editor it adds. A pick returns the warehouse id, the header keeps it in Warehouseid,
 * and the Warehouse name is calculated from Aq_Warehouse.
 */
#include "warehousevoucher.h"

#include "pickers.h"

#include "dataset/dataset.h"
#include "warehouse/core/stockin.h"

namespace {

BillEditorParams stockInParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmWarehouseVoucher");
    p.caption = QStringLiteral("产品入库单");
    p.scanGroupName = QStringLiteral("RGWarehouseVoucherMode");
    p.scanGroupCaption = QStringLiteral("入库方式");
    p.firstEditor = QStringLiteral("edtDBWarehouse");
    // The warehouse editor fills both roles, since this class adds no other header editor.
    p.noHeaderEditor = QStringLiteral("edtDBWarehouse");
    p.addCaption = QStringLiteral("新单F2");
    p.deleteCaption = QStringLiteral("删单F4");
    return p;
}

} // namespace

TfrmWarehouseVoucher::TfrmWarehouseVoucher(QWidget *parent)
    : TfrmBillEditor(stockInParams(), parent)
{
    edtDBWarehouse =
        addPickEditor(QStringLiteral("edtDBWarehouse"), QStringLiteral("仓库名称 *"), QStringLiteral("Warehouse"),
                      QStringLiteral("Warehouseid"), [this] { return edtDBWarehouseButtonClick(); });
}

// The StockInVoucher made here is handed over to the caller, which owns it.
std::unique_ptr<vbill::BillFrame> TfrmWarehouseVoucher::createFrame(vdb::Connection &connection)
{
    return std::make_unique<vwh::StockInVoucher>(connection);
}

void TfrmWarehouseVoucher::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("Warehouseid"), vds::FieldType::Integer);
    // Read through the window's list at display time, so a list read again after a pick shows the new name.
    header.addCalculatedField(
        QStringLiteral("Warehouse"), vds::FieldType::String, [this](const vds::DataSet &ds) -> QVariant {
            return Aq_Warehouse
                       ? Aq_Warehouse->value(ds.value(QStringLiteral("Warehouseid")), QStringLiteral("WarehouseName"))
                       : QVariant();
        });
}

int TfrmWarehouseVoucher::edtDBWarehouseButtonClick()
{
    // The kind limits the list to warehouses that take stock in; 0 comes back when none is picked.
    return nuvrel::pickWarehouse(this, nuvrel::kStockInWarehouses);
}
