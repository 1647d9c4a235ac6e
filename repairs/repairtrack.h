#pragma once

// The repair follow-up ("维修跟踪单"): a visit or call to a customer after repairs, one row per repaired product with
// the customer's comment; the submit links each row to the result it followed up.

#include "repaireditor.h"

#include <QDateEdit>

class TfrmRepairTrack : public TfrmRepairEditor
{
    Q_OBJECT

public:
    explicit TfrmRepairTrack(QWidget *parent = nullptr);

    QDateEdit *edtDBTrackDate;
    TButtonEdit *edtDBTracker;
    TButtonEdit *edtDBCustomer;
    QLineEdit *edtDBReceiver;
    vgrid::GridColumn *col_Salesman;
    vgrid::GridColumn *col_Comment;
    std::shared_ptr<vds::LookupList> Aq_Customer;

    int edtDBCustomerButtonClick();

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void declareDetailFields(vds::DataSet &rows) override;
    void loadLookups(vdb::Connection &connection) override;
    void newHeaderDefaults(vds::DataSet &header) override;

private:
    vrep::RepairTrack *track() const { return static_cast<vrep::RepairTrack *>(frame()); }
    void reloadCustomers();
    void barcodeChanged(vds::DataSet &rows);
};
