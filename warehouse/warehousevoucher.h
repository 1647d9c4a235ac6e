#pragma once

// The stock-in voucher ("产品入库单"): the products scanned into it are received into its warehouse when it is
// submitted.

#include "billeditor.h"

class TfrmWarehouseVoucher : public TfrmBillEditor
{
    Q_OBJECT

public:
    explicit TfrmWarehouseVoucher(QWidget *parent = nullptr);

    TButtonEdit *edtDBWarehouse;

    // The warehouse pick: Rondex's list of the warehouses that take stock in.
    int edtDBWarehouseButtonClick();

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    QList<QWidget *> pickEditors() const override { return {edtDBWarehouse}; }
};
