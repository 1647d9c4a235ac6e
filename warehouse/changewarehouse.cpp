/*
 * Fits the shared bill editor to transfers between two warehouses by supplying its captions,
 * header editors, header fields, default date and voucher object. The header holds the two
 * warehouses as ids; their names are calculated from the Aq_Warehouse dataset for display. Nothing
 * here moves stock: that is left to the voucher returned by createFrame.
 */
#include "changewarehouse.h"

#include "pickers.h"

#include "moduleframe.h"
#include "ui/billpanels.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "db/connection.h"
#include "warehouse/core/stockmove.h"

namespace {

// The base constructor takes these values, so they are built before any member of the form exists.
// The two editor entries are object names and must match the names passed to addPickEditor in the
// constructor.
BillEditorParams transferParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmChangeWarehouse");
    p.caption = QStringLiteral("仓库调拨");
    p.scanGroupName = QStringLiteral("RGChangeWarehouseMode");
    p.scanGroupCaption = QStringLiteral("调拨方式");
    p.firstEditor = QStringLiteral("edtDBWarehouseIn");
    p.noHeaderEditor = QStringLiteral("edtDBWarehouseOut");
    return p;
}

} // namespace

TfrmChangeWarehouse::TfrmChangeWarehouse(QWidget *parent)
    : TfrmBillEditor(transferParams(), parent)
{
    // Each pick editor pairs a name field with an id field: WarehouseOut is the name that
    // declareHeaderFields calculates from WarehouseOutId.
    edtDBWarehouseOut =
        addPickEditor(QStringLiteral("edtDBWarehouseOut"), QStringLiteral("调出仓库 *"), QStringLiteral("WarehouseOut"),
                      QStringLiteral("WarehouseOutId"), [this] { return edtDBWarehouseOutButtonClick(); });
    edtDBWarehouseIn =
        addPickEditor(QStringLiteral("edtDBWarehouseIn"), QStringLiteral("调入仓库 *"), QStringLiteral("WarehouseIn"),
                      QStringLiteral("WarehouseInId"), [this] { return edtDBWarehouseInButtonClick(); });
    edtDBBillDate = namedDateEdit(nullptr, QStringLiteral("edtDBBillDate"));
    addHeaderEditor(QStringLiteral("调拨日期 *"), edtDBBillDate);
    edtDBWarehouseKeeper = new QLineEdit;
    edtDBWarehouseKeeper->setObjectName(QStringLiteral("edtDBWarehouseKeeper"));
    // The same limit as the WarehouseKeeper field declared in declareHeaderFields; change both
    // together.
    edtDBWarehouseKeeper->setMaxLength(10);
    addHeaderEditor(QStringLiteral("仓管员"), edtDBWarehouseKeeper);
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBBillDate, QStringLiteral("BillDate"));
        b.bind(edtDBWarehouseKeeper, QStringLiteral("WarehouseKeeper"));
    });
}

std::unique_ptr<vbill::BillFrame> TfrmChangeWarehouse::createFrame(vdb::Connection &connection)
{
    return std::make_unique<vwh::TransferVoucher>(connection);
}

void TfrmChangeWarehouse::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("BillDate"), vds::FieldType::DateTime);
    header.addField(QStringLiteral("WarehouseOutId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("WarehouseInId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("WarehouseKeeper"), vds::FieldType::String, 10);
    for (const char *side : {"Out", "In"}) {
        // The pass for "Out" calculates WarehouseOut from WarehouseOutId, the pass for "In"
        // WarehouseIn from WarehouseInId. The lambda captures the id's name by value because it
        // runs long after the loop has ended, and it yields an empty value while there is no
        // Aq_Warehouse.
        const QString id = QStringLiteral("Warehouse%1Id").arg(QLatin1String(side));
        header.addCalculatedField(QStringLiteral("Warehouse") + QLatin1String(side), vds::FieldType::String,
                                  [this, id](const vds::DataSet &ds) -> QVariant {
                                      return Aq_Warehouse
                                                 ? Aq_Warehouse->value(ds.value(id), QStringLiteral("WarehouseName"))
                                                 : QVariant();
                                  });
    }
}

void TfrmChangeWarehouse::newHeaderDefaults(vds::DataSet &header)
{
    // The day comes from the database server, not from the client's clock, and the time is cut to
    // midnight.
    header.setValue(QStringLiteral("BillDate"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
}

int TfrmChangeWarehouse::edtDBWarehouseOutButtonClick()
{
    return nuvrel::pickWarehouse(this, nuvrel::kStockOutWarehouses);
}

int TfrmChangeWarehouse::edtDBWarehouseInButtonClick()
{
    return nuvrel::pickWarehouse(this, nuvrel::kStockInWarehouses);
}
