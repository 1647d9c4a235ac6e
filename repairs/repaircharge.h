#pragma once

// The repair charge ("维修收费单"): money collected for repairs, one row per charged product scanned by product,
// carton, pallet or batch; the submit marks each product's result paid with the bill's amount due.

#include "repaireditor.h"

#include <QDateEdit>
#include <QDoubleSpinBox>

class TfrmRepairCharge : public TfrmRepairEditor
{
    Q_OBJECT

public:
    explicit TfrmRepairCharge(QWidget *parent = nullptr);

    QLineEdit *edtDBRepairBillNo; // typed: its button has no action
    QDoubleSpinBox *edtDBTotalAmount;
    QDoubleSpinBox *edtDBPaymentAmount;
    QDoubleSpinBox *edtDBRepairCharge;
    QDoubleSpinBox *edtDBOtherCharge;
    QDateEdit *edtDBBillTime;
    TButtonEdit *edtDBPayee;
    vgrid::GridColumn *col_Price;

    void FormShow() override;

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void declareDetailFields(vds::DataSet &rows) override;
    void newHeaderDefaults(vds::DataSet &header) override;
    QList<QWidget *> pickEditors() const override { return {edtDBRepairBillNo}; }
    // Rows come from scans: a saved row keeps its checks and only its price and remark change.
    void Aq_DetailBeforePost() override { TfrmBillEditor::Aq_DetailBeforePost(); }
};
