#pragma once

// The repair application ("维修申请单"): who asks for repairs and the products that came back, one row per barcode
// with its fault symptom; the submit puts the products up for repair.

#include "repaireditor.h"

#include <QDateEdit>

class TfrmRepairBill : public TfrmRepairEditor
{
    Q_OBJECT

public:
    explicit TfrmRepairBill(QWidget *parent = nullptr);

    QDateEdit *edtDBBillTime;
    TButtonEdit *edtDBProposer;
    QLineEdit *edtDBRepairBillNo;
    TButtonEdit *edtDBRepairer;
    vgrid::GridColumn *col_Customer;
    vgrid::GridColumn *col_Overdue;
    vgrid::GridColumn *col_ErrMsg;
    std::shared_ptr<vds::LookupList> Aq_Customer;
    std::shared_ptr<vds::LookupList> Aq_ErrorMessage;

    void FormShow() override;
    // The symptom picker of the row.
    void col_ErrMsgButtonClick();

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void declareDetailFields(vds::DataSet &rows) override;
    void loadLookups(vdb::Connection &connection) override;
    void newHeaderDefaults(vds::DataSet &header) override;

private:
    vrep::RepairApplication *application() const { return static_cast<vrep::RepairApplication *>(frame()); }
    void barcodeChanged(vds::DataSet &rows);
};
