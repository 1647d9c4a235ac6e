#pragma once

// The repair result ("维修结果单"): the outcome of one product's repair with the parts it used; the submit closes the
// earliest open application row of the product and repairs it (or leaves it waiting for approval).

#include "repaireditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>

class TfrmRepairResult : public TfrmRepairEditor
{
    Q_OBJECT

public:
    explicit TfrmRepairResult(QWidget *parent = nullptr);

    QLineEdit *edtDBBarcode; // typed: its button has no action
    TButtonEdit *edtDBRepairer;
    QComboBox *cbRepairResult;
    TButtonEdit *edtDBERReason;
    QLineEdit *edtDBRepairedBarcode;
    QCheckBox *chkCharge;
    QLineEdit *edtDBFreeReason;
    QDoubleSpinBox *edtDBTotalAmount;
    QDoubleSpinBox *edtDBPaymentAmount;
    QDateEdit *edtDBRepairDate;
    QCheckBox *chkChangeParts;
    vgrid::GridColumn *col_MaterialNo;
    vgrid::GridColumn *col_MaterialName;
    vgrid::GridColumn *col_MaterialModel;
    vgrid::GridColumn *col_Unit;
    vgrid::GridColumn *col_Quantity;
    vgrid::GridColumn *col_Price;
    vgrid::GridColumn *col_Amount;
    std::shared_ptr<vds::LookupList> Aq_Material;
    std::shared_ptr<vds::LookupList> Aq_ERReason;

    void FormShow() override;
    QString lockText(bool deleting = false) const override;
    // The part picker of the row's code cell.
    void col_MaterialNoButtonClick();

protected:
    std::unique_ptr<vbill::BillFrame> createFrame(vdb::Connection &connection) override;
    void declareHeaderFields(vds::DataSet &header) override;
    void declareDetailFields(vds::DataSet &rows) override;
    void loadLookups(vdb::Connection &connection) override;
    void newHeaderDefaults(vds::DataSet &header) override;
    QList<QWidget *> pickEditors() const override { return {edtDBBarcode}; }
    void Aq_MainBeforePost() override;
    void Aq_DetailBeforeInsert() override;

private:
    vrep::RepairResult *result() const { return static_cast<vrep::RepairResult *>(frame()); }
    void barcodeChanged(vds::DataSet &header);
    void resultChanged(vds::DataSet &header);
    void materialCodeTyped(vds::DataSet &rows);
    void updateChargeEditors();
    bool m_settingCode = false;
};
