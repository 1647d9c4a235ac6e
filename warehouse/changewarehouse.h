#pragma once

// The warehouse transfer ("仓库调拨"): products scanned out of one warehouse move into another when it is submitted.

#include "billeditor.h"

#include <QDateEdit>

class TfrmChangeWarehouse : public TfrmBillEditor
{
    Q_OBJECT

public:
    explicit TfrmChangeWarehouse(QWidget *parent = nullptr);

    TButtonEdit *edtDBWarehouseOut;
    TButtonEdit *edtDBWarehouseIn;
    QDateEdit *edtDBBillDate;
    QLineEdit *edtDBWarehouseKeeper;

    // The pickers: Rondex's warehouses that give stock out, and those that take stock in.
    int edtDBWarehouseOutButtonClick();
    int edtDBWarehouseInButtonClick();

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void newHeaderDefaults(vds::DataSet &header) override;
    QList<QWidget *> pickEditors() const override { return {edtDBWarehouseOut, edtDBWarehouseIn}; }
};
