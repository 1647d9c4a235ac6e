/*
 * Builds the entry window for stock-out bills on top of TfrmBillEditor, adding a warehouse,
 * customer, salesman and bill date to the header and a version and warranty end to the rows. The
 * header stores only the ids of warehouse and customer; their names are calculated from the lookup
 * lists Aq_Warehouse and Aq_Customer. A pick returns an id, and a list that lacks it is read again
 * so that the name can be shown. The settings of the DeliveryVoucher frame decide whether warranty
 * ends can be edited and which editors pickEditors returns.
 */
#include "deliveryvoucher.h"

#include "pickers.h"

#include "moduleframe.h"
#include "ui/billpanels.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "warehouse/core/stockmove.h"

namespace {

BillEditorParams stockOutParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmDeliveryVoucher");
    p.caption = QStringLiteral("产品出库单");
    p.scanGroupName = QStringLiteral("RGDeliveryVoucherMode");
    p.scanGroupCaption = QStringLiteral("出库方式");
    p.firstEditor = QStringLiteral("edtDBCustomer");
    p.noHeaderEditor = QStringLiteral("edtDBSalesMan");
    return p;
}

// Without a list the result is an invalid QVariant, so a name asked for before the list is loaded
// comes out empty.
QVariant nameIn(const std::shared_ptr<vds::LookupList> &list, const QVariant &id, const QString &field)
{
    return list ? list->value(id, field) : QVariant();
}

} // namespace

TfrmDeliveryVoucher::TfrmDeliveryVoucher(QWidget *parent)
    : TfrmBillEditor(stockOutParams(), parent)
{
    // The editor is tied to two fields: Warehouse, the calculated name, and Warehouseid, the
    // stored id. Both names must match those in declareHeaderFields.
    edtDBWarehouse =
        addPickEditor(QStringLiteral("edtDBWarehouse"), QStringLiteral("仓库名称 *"), QStringLiteral("Warehouse"),
                      QStringLiteral("Warehouseid"), [this] { return edtDBWarehouseButtonClick(); });
    edtDBCustomer =
        addPickEditor(QStringLiteral("edtDBCustomer"), QStringLiteral("客户名称 *"), QStringLiteral("Customer"),
                      QStringLiteral("CustomerId"), [this] { return edtDBCustomerButtonClick(); });
    edtDBSalesMan = new QLineEdit;
    edtDBSalesMan->setObjectName(QStringLiteral("edtDBSalesMan"));
    // Equals the size of the Salesman field in declareHeaderFields; change both together.
    edtDBSalesMan->setMaxLength(20);
    addHeaderEditor(QStringLiteral("销售员 *"), edtDBSalesMan, true);
    setFieldEditor(QStringLiteral("Salesman"), edtDBSalesMan);
    edtDBBillDate = namedDateEdit(nullptr, QStringLiteral("edtDBBillDate"));
    addHeaderEditor(QStringLiteral("出库日期 *"), edtDBBillDate, true);
    setFieldEditor(QStringLiteral("BillDate"), edtDBBillDate);
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBSalesMan, QStringLiteral("Salesman"));
        b.bind(edtDBBillDate, QStringLiteral("BillDate"));
    });

    col_Version =
        addRowColumn(QStringLiteral("col_Version"), QStringLiteral("Version"), QStringLiteral("版本信息"), 100);
    col_WarrantyPeriod = addRowColumn(QStringLiteral("col_WarrantyPeriod"), QStringLiteral("WarrantyPeriod"),
                                      QStringLiteral("保修期限"), 110);
    col_WarrantyPeriod->setKind(vgrid::ColumnKind::Date);
    col_WarrantyPeriod->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
}

std::unique_ptr<vbill::BillFrame> TfrmDeliveryVoucher::createFrame(vdb::Connection &connection)
{
    return std::make_unique<vwh::DeliveryVoucher>(connection);
}

// The downcast is unchecked and relies on createFrame making a vwh::DeliveryVoucher. It gives null
// while there is no frame, so callers test the result first.
vwh::DeliveryVoucher *TfrmDeliveryVoucher::voucher() const
{
    return static_cast<vwh::DeliveryVoucher *>(frame());
}

void TfrmDeliveryVoucher::FormShow()
{
    TfrmBillEditor::FormShow();
    if (!voucher())
        return;
    // The warranty ends are the system's unless the settings let users change them.
    if (!voucher()->settings().allowModifyWarranty) {
        col_WarrantyPeriod->setReadOnly(true);
        col_WarrantyPeriod->setColor(palette().color(QPalette::Button));
        col_WarrantyPeriod->setTabStop(false);
    }
}

void TfrmDeliveryVoucher::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("BillDate"), vds::FieldType::DateTime);
    header.addField(QStringLiteral("Warehouseid"), vds::FieldType::Integer);
    header.addField(QStringLiteral("CustomerId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("Salesman"), vds::FieldType::String, 20);
    // Read through the window's lists at display time, so a list read again after a pick shows the new name.
    header.addCalculatedField(QStringLiteral("Warehouse"), vds::FieldType::String, [this](const vds::DataSet &ds) {
        return nameIn(Aq_Warehouse, ds.value(QStringLiteral("Warehouseid")), QStringLiteral("WarehouseName"));
    });
    header.addCalculatedField(QStringLiteral("Customer"), vds::FieldType::String, [this](const vds::DataSet &ds) {
        return nameIn(Aq_Customer, ds.value(QStringLiteral("CustomerId")), QStringLiteral("CompanyName"));
    });
}

void TfrmDeliveryVoucher::declareDetailFields(vds::DataSet &rows)
{
    rows.addField(QStringLiteral("Version"), vds::FieldType::String, 30);
    rows.addField(QStringLiteral("WarrantyPeriod"), vds::FieldType::DateTime);
}

// Reads through the shared ModuleCnn, as the later reload after a customer pick does, so the
// argument is not needed.
void TfrmDeliveryVoucher::loadLookups(vdb::Connection &connection)
{
    Q_UNUSED(connection);
    reloadCustomers();
}

// Replaces the whole list; without a connection the previous one stays. The calculated Customer
// field goes through the member at each evaluation, so it follows the replacement.
void TfrmDeliveryVoucher::reloadCustomers()
{
    if (ModuleCnn)
        Aq_Customer = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, CompanyName FROM CustomerList"),
                                            QStringLiteral("Autoid"));
}

void TfrmDeliveryVoucher::newHeaderDefaults(vds::DataSet &header)
{
    // Takes the day from the database server and drops the time: a server clock at 14:20 gives
    // 00:00 of the same day.
    header.setValue(QStringLiteral("BillDate"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
}

// In BillDate mode the date editor joins the warehouse editor; in other modes, or before a frame
// exists, the warehouse stands alone.
QList<QWidget *> TfrmDeliveryVoucher::pickEditors() const
{
    // The warranty ends were computed from the bill date.
    if (voucher() && voucher()->settings().warrantyMode == int(codes::WarrantyPeriodMode::BillDate))
        return {edtDBWarehouse, edtDBBillDate};
    return {edtDBWarehouse};
}

int TfrmDeliveryVoucher::edtDBWarehouseButtonClick()
{
    return nuvrel::pickWarehouse(this, nuvrel::kStockOutWarehouses);
}

int TfrmDeliveryVoucher::edtDBCustomerButtonClick()
{
    // A result of 0 means nothing was picked. A positive id absent from the list belongs to a
    // customer added since it was loaded, so the list is read again before the id is returned. For
    // warehouses, pickWarehouse does this itself.
    const int id = nuvrel::pickCustomer(this);
    if (id > 0 && Aq_Customer && !Aq_Customer->contains(id))
        reloadCustomers();
    return id;
}
