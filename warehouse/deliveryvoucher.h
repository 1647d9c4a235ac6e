#pragma once

// The stock-out voucher ("产品出库单"): products scanned out of one warehouse for a customer, each row with its
// warranty end; the submit delivers them.

#include "billeditor.h"

#include <QDateEdit>

namespace vwh {
class DeliveryVoucher;
}

class TfrmDeliveryVoucher : public TfrmBillEditor
{
    Q_OBJECT

public:
    explicit TfrmDeliveryVoucher(QWidget *parent = nullptr);

    TButtonEdit *edtDBWarehouse;
    TButtonEdit *edtDBCustomer;
    QDateEdit *edtDBBillDate;
    QLineEdit *edtDBSalesMan;
    vgrid::GridColumn *col_Version;
    vgrid::GridColumn *col_WarrantyPeriod;
    std::shared_ptr<vds::LookupList> Aq_Customer;

    // The pickers: Rondex's warehouses that give stock out, and its customers.
    int edtDBWarehouseButtonClick();
    int edtDBCustomerButtonClick();

    void FormShow() override;

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void declareDetailFields(vds::DataSet &rows) override;
    void loadLookups(vdb::Connection &connection) override;
    void newHeaderDefaults(vds::DataSet &header) override;
    QList<QWidget *> pickEditors() const override;

private:
    vwh::DeliveryVoucher *voucher() const;
    void reloadCustomers();
};
