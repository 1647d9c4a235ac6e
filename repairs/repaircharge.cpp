/*
 * Builds the window for a bill of money taken for repairs: a header with the amounts, date and
 * payee, and a grid that adds a price column. The constructor makes the editors and ties them to
 * header fields, while the declare methods give the same field names their types and lengths, so a
 * name has to match in both places. A new bill takes its start values from newHeaderDefaults.
 * Posting a row skips the repair editor's own step and uses the bill editor's.
 */
#include "repaircharge.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"

#include <QLabel>

namespace {

BillEditorParams chargeParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmRepairCharge");
    p.caption = QStringLiteral("维修收费单");
    p.scanGroupName = QStringLiteral("RGWarehouseVoucherMode");
    p.scanGroupCaption = QStringLiteral("录入方式");
    // The editor is given by name, and the constructor sets the same text as its object name, so
    // the two have to be changed together.
    p.firstEditor = QStringLiteral("edtDBRepairBillNo");
    p.noHeaderEditor = QStringLiteral("edtDBRepairBillNo");
    p.addCaption = QStringLiteral("添加F2");
    p.deleteCaption = QStringLiteral("删除F4");
    return p;
}

} // namespace

TfrmRepairCharge::TfrmRepairCharge(QWidget *parent)
    : TfrmRepairEditor(chargeParams(), parent)
{
    edtDBRepairBillNo = new QLineEdit;
    edtDBRepairBillNo->setObjectName(QStringLiteral("edtDBRepairBillNo"));
    // The same 30 as the length of RepairBillNo in declareHeaderFields, so the box takes no more
    // than the field holds.
    edtDBRepairBillNo->setMaxLength(30);
    addHeaderEditor(QStringLiteral("维修单号"), edtDBRepairBillNo);
    setFieldEditor(QStringLiteral("RepairBillNo"), edtDBRepairBillNo);
    edtDBTotalAmount = moneyEditor("edtDBTotalAmount");
    addHeaderEditor(QStringLiteral("应收金额 *"), edtDBTotalAmount, true);
    setFieldEditor(QStringLiteral("TotalAmount"), edtDBTotalAmount);
    edtDBPaymentAmount = moneyEditor("edtDBPaymentAmount");
    addHeaderEditor(QStringLiteral("实收金额 *"), edtDBPaymentAmount, true);
    setFieldEditor(QStringLiteral("PaymentAmount"), edtDBPaymentAmount);
    edtDBRepairCharge = moneyEditor("edtDBRepairCharge");
    addHeaderEditor(QStringLiteral("维修费用"), edtDBRepairCharge);
    setFieldEditor(QStringLiteral("RepairCharge"), edtDBRepairCharge);
    edtDBOtherCharge = moneyEditor("edtDBOtherCharge");
    addHeaderEditor(QStringLiteral("其它费用"), edtDBOtherCharge);
    setFieldEditor(QStringLiteral("OtherCharge"), edtDBOtherCharge);
    edtDBBillTime = dateEditor("edtDBBillTime");
    addHeaderEditor(QStringLiteral("收款日期"), edtDBBillTime);
    edtDBPayee = new TButtonEdit;
    edtDBPayee->setObjectName(QStringLiteral("edtDBPayee"));
    edtDBPayee->setMaxLength(10);
    addHeaderEditor(QStringLiteral("收款人"), edtDBPayee);
    // The column holds ten characters: a longer name is cut.
    connect(edtDBPayee, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { putPickedText(QStringLiteral("Payee"), pickUser().left(10)); }); });
    // The lambda reads the editor members, so they are all created before this call.
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBRepairBillNo, QStringLiteral("RepairBillNo"));
        b.bind(edtDBTotalAmount, QStringLiteral("TotalAmount"));
        b.bind(edtDBPaymentAmount, QStringLiteral("PaymentAmount"));
        b.bind(edtDBRepairCharge, QStringLiteral("RepairCharge"));
        b.bind(edtDBOtherCharge, QStringLiteral("OtherCharge"));
        b.bind(edtDBBillTime, QStringLiteral("BillTime"));
        b.bind(edtDBPayee, QStringLiteral("Payee"));
    });
    col_Price = addRowColumn(QStringLiteral("col_Price"), QStringLiteral("Price"), QStringLiteral("实收金额"), 90);
    col_Price->setKind(vgrid::ColumnKind::Spin);
    // A row's price starts at zero, while the header amounts from moneyEditor may also be
    // negative.
    col_Price->setSpinRange(0, 99999999, 2);
}

std::unique_ptr<vbill::BillFrame> TfrmRepairCharge::createFrame(vdb::Connection &connection)
{
    // repairFrame() casts the frame without a check, so the object made here has to be a
    // vrep::RepairFrame.
    return std::make_unique<vrep::RepairCharge>(connection);
}

void TfrmRepairCharge::FormShow()
{
    TfrmRepairEditor::FormShow();
    // The frame can be null, so it is tested before its settings are read. Without the setting the
    // caption keeps the unmarked text from the constructor.
    if (repairFrame() && repairFrame()->settings().chargeNeedsRepairBillNo) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("lbedtDBRepairBillNo"))) {
            label->setText(QStringLiteral("维修单号 *"));
            label->setStyleSheet(QStringLiteral("color: red;"));
        }
    }
}

void TfrmRepairCharge::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("BillTime"), vds::FieldType::DateTime);
    header.addField(QStringLiteral("RepairBillNo"), vds::FieldType::String, 30);
    // The same four names get 0.0 in newHeaderDefaults; an amount added here needs its start value
    // there too.
    for (const char *amount : {"TotalAmount", "PaymentAmount", "RepairCharge", "OtherCharge"})
        header.addField(QString::fromLatin1(amount), vds::FieldType::Float);
    header.addField(QStringLiteral("Payee"), vds::FieldType::String, 10);
    header.addField(QStringLiteral("AFGroupId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingStatus"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingLevel"), vds::FieldType::Integer);
}

void TfrmRepairCharge::declareDetailFields(vds::DataSet &rows)
{
    rows.addField(QStringLiteral("Price"), vds::FieldType::Float);
}

void TfrmRepairCharge::newHeaderDefaults(vds::DataSet &header)
{
    // The day comes from the server connection, not from this computer's clock, and the time is
    // cut: a bill started at 14:35 gets 00:00 of that day.
    header.setValue(QStringLiteral("BillTime"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
    for (const char *amount : {"TotalAmount", "PaymentAmount", "RepairCharge", "OtherCharge"})
        header.setValue(QString::fromLatin1(amount), 0.0);
    // Payee holds ten characters, so a name of twelve loses its last two.
    header.setValue(QStringLiteral("Payee"), HostUserName().left(10));
    header.setValue(QStringLiteral("AFGroupId"), 0);
    header.setValue(QStringLiteral("AuditingStatus"), 0);
    header.setValue(QStringLiteral("AuditingLevel"), 0);
}
