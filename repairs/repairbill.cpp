/*
 * Runs the repair application window on top of a shared bill editor: the constructor builds the
 * header boxes and grid columns and ties them to the fields declared further down. A typed barcode
 * goes from the grid to the application frame's lookup, which either refuses it or supplies the
 * product, customer and warranty values of the row. Customer and symptom are stored as ids, and
 * their names are worked out from two lists held by the window. The symptom is picked in another
 * module's window, after which the list is read again if it lacks the new id.
 */
#include "repairbill.h"

#include "billeditor_p.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "dialogs/rondex.h"
#include "grid/grid.h"

#include <QLabel>

namespace {

// Both editor entries repeat the object name the constructor gives the proposer box, so the names
// have to be changed together.
BillEditorParams applicationParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmRepairBill");
    p.caption = QStringLiteral("维修申请单");
    p.firstEditor = QStringLiteral("edtDBProposer");
    p.noHeaderEditor = QStringLiteral("edtDBProposer");
    p.addCaption = QStringLiteral("新单F2");
    p.deleteCaption = QStringLiteral("删单F4");
    p.typedRows = true;
    p.confirmDeleteBill = QStringLiteral("真的要删除当前订单吗？");
    p.operateDateCaption = QStringLiteral("制单日期");
    return p;
}

} // namespace

// The length limits of the boxes match the field sizes in declareHeaderFields: 30 for proposer and
// bill number, 10 for the repairer. Change them in pairs, or a box accepts more than its field is
// declared to hold.
TfrmRepairBill::TfrmRepairBill(QWidget *parent)
    : TfrmRepairEditor(applicationParams(), parent)
{
    edtDBBillTime = dateEditor("edtDBBillTime");
    addHeaderEditor(QStringLiteral("申请日期"), edtDBBillTime);
    edtDBProposer = new TButtonEdit;
    edtDBProposer->setObjectName(QStringLiteral("edtDBProposer"));
    edtDBProposer->setMaxLength(30);
    addHeaderEditor(QStringLiteral("维修申请人 *"), edtDBProposer, true);
    setFieldEditor(QStringLiteral("Proposer"), edtDBProposer);
    edtDBRepairBillNo = new QLineEdit;
    edtDBRepairBillNo->setObjectName(QStringLiteral("edtDBRepairBillNo"));
    edtDBRepairBillNo->setMaxLength(30);
    addHeaderEditor(QStringLiteral("维修单号"), edtDBRepairBillNo);
    edtDBRepairer = new TButtonEdit;
    edtDBRepairer->setObjectName(QStringLiteral("edtDBRepairer"));
    edtDBRepairer->setMaxLength(10);
    addHeaderEditor(QStringLiteral("指定维修人"), edtDBRepairer);
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBBillTime, QStringLiteral("BillTime"));
        b.bind(edtDBProposer, QStringLiteral("Proposer"));
        b.bind(edtDBRepairBillNo, QStringLiteral("RepairBillNo"));
        b.bind(edtDBRepairer, QStringLiteral("Repairer"));
    });
    connect(edtDBProposer, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { putPickedText(QStringLiteral("Proposer"), pickUser()); }); });
    // The column holds ten characters: a longer login name is cut.
    connect(edtDBRepairer, &TButtonEdit::buttonClicked, this, [this] {
        vds::runGuarded(this, [this] { putPickedText(QStringLiteral("Repairer"), pickUser(true).left(10)); });
    });

    // Typed here; a button on it would open nothing.
    col_Barcode->setReadOnly(false);
    col_Barcode->setKind(vgrid::ColumnKind::Text);
    setRowFieldColumn(QStringLiteral("Barcode"), col_Barcode);
    col_Customer =
        addRowColumn(QStringLiteral("col_Customer"), QStringLiteral("Customer"), QStringLiteral("使用单位"), 160);
    col_Overdue =
        addRowColumn(QStringLiteral("col_Overdue"), QStringLiteral("Overdue"), QStringLiteral("是否过保"), 70);
    col_Overdue->setKind(vgrid::ColumnKind::Check);
    // These two come from the barcode lookup, so they are greyed, cannot be edited and are skipped
    // by the Tab key.
    for (vgrid::GridColumn *c : {col_Customer, col_Overdue}) {
        c->setReadOnly(true);
        c->setColor(palette().color(QPalette::Button));
        c->setTabStop(false);
    }
    col_ErrMsg =
        addRowColumn(QStringLiteral("col_ErrMsg"), QStringLiteral("ErrMsg"), QStringLiteral("故障现象 *"), 150);
    col_ErrMsg->setKind(vgrid::ColumnKind::Button);
    // The cell shows the symptom's name but the row stores its id, so the text is not editable and
    // changes only through the picker.
    col_ErrMsg->setReadOnly(true);
    col_ErrMsg->setPickOnly(true);
    // Ties the stored id to the column that shows its name, since ErrMsgId has no column of its
    // own.
    setRowFieldColumn(QStringLiteral("ErrMsgId"), col_ErrMsg);
    connect(DBGrid_Detail, &vgrid::Grid::buttonClicked, this, [this](vgrid::GridColumn *c) {
        if (c == col_ErrMsg)
            col_ErrMsgButtonClick();
    });
    onRowFieldChange(QStringLiteral("Barcode"), [this](vds::DataSet &rows) { barcodeChanged(rows); });
}

// application() casts the frame to this type without a check, so nothing but a RepairApplication
// or a class derived from it may be returned here.
std::unique_ptr<vbill::BillFrame> TfrmRepairBill::createFrame(vdb::Connection &connection)
{
    return std::make_unique<vrep::RepairApplication>(connection);
}

// Marks the repair bill number as required when charge bills will ask for it. Only the label
// changes; no check is added here. Without a frame, or if no label has this name, the plain
// caption stays.
void TfrmRepairBill::FormShow()
{
    TfrmRepairEditor::FormShow();
    if (application() && application()->settings().chargeNeedsRepairBillNo) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("lbedtDBRepairBillNo"))) {
            label->setText(QStringLiteral("维修单号 *"));
            label->setStyleSheet(QStringLiteral("color: red;"));
        }
    }
}

void TfrmRepairBill::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("BillTime"), vds::FieldType::DateTime);
    header.addField(QStringLiteral("Proposer"), vds::FieldType::String, 30);
    header.addField(QStringLiteral("RepairBillNo"), vds::FieldType::String, 30);
    header.addField(QStringLiteral("Repairer"), vds::FieldType::String, 10);
    header.addField(QStringLiteral("AFGroupId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingStatus"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingLevel"), vds::FieldType::Integer);
}

// Only the ids and the warranty flag are stored values; the two names are calculated. Their
// functions can run while a list is not loaded yet and then give an empty value.
void TfrmRepairBill::declareDetailFields(vds::DataSet &rows)
{
    rows.addField(QStringLiteral("CustomerId"), vds::FieldType::Integer);
    rows.addField(QStringLiteral("Overdue"), vds::FieldType::Boolean);
    rows.addField(QStringLiteral("ErrMsgId"), vds::FieldType::Integer);
    // Read through the window's lists at display time, so a list read again after a pick shows the new name.
    rows.addCalculatedField(QStringLiteral("Customer"), vds::FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_Customer ? Aq_Customer->value(ds.value(QStringLiteral("CustomerId")), QStringLiteral("CompanyName"))
                           : QVariant();
    });
    rows.addCalculatedField(QStringLiteral("ErrMsg"), vds::FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_ErrorMessage ? Aq_ErrorMessage->value(ds.value(QStringLiteral("ErrMsgId")), QStringLiteral("ERName"))
                               : QVariant();
    });
}

void TfrmRepairBill::loadLookups(vdb::Connection &connection)
{
    Aq_Customer = vds::LookupList::load(connection, QStringLiteral("SELECT Autoid, CompanyName FROM CustomerList"),
                                        QStringLiteral("Autoid"));
    Aq_ErrorMessage = vds::LookupList::load(connection, QStringLiteral("SELECT Autoid, ERName FROM ErrorMessage"),
                                            QStringLiteral("Autoid"));
}

// The bill date is the server's day at midnight, so a wrong workstation clock does not matter. The
// three approval fields start at 0 instead of NULL.
void TfrmRepairBill::newHeaderDefaults(vds::DataSet &header)
{
    header.setValue(QStringLiteral("BillTime"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
    header.setValue(QStringLiteral("AFGroupId"), 0);
    header.setValue(QStringLiteral("AuditingStatus"), 0);
    header.setValue(QStringLiteral("AuditingLevel"), 0);
}

// Completes a row from its barcode. An empty barcode is left alone and does not clear the values
// of an earlier product. On refusal the method returns before any product value is written.
void TfrmRepairBill::barcodeChanged(vds::DataSet &rows)
{
    // Writing the barcode back below changes the same field and would call this method again; the
    // flag ends that inner call at once.
    if (m_settingRow)
        return;
    const QString code = rows.value(QStringLiteral("Barcode")).toString().trimmed();
    if (code.isEmpty())
        return;
    const vrep::ApplicationLookup found = application()->lookup(code, ModuleCnn->serverTime().date());
    if (found.refusal) {
        // The next scan goes into the barcode cell, whatever the refusal.
        refuseCell(*found.refusal, col_Barcode);
        return;
    }
    // The flag has to be up before the first value is set, and the scope object holds it until the
    // method returns.
    billeditor::FlagScope setting(m_settingRow);
    // Replaces what was typed with the code the lookup returned.
    rows.setValue(QStringLiteral("Barcode"), found.code);
    rows.setValue(QStringLiteral("ProductTypeId"), found.productTypeId);
    rows.setValue(QStringLiteral("CustomerId"), found.customerId);
    rows.setValue(QStringLiteral("Overdue"), found.overdue);
}

// Lets the user choose the row's symptom. A busy window or one without a frame aborts before the
// picker opens, and an id of 0 or less leaves the row unchanged.
void TfrmRepairBill::col_ErrMsgButtonClick()
{
    vds::runGuarded(this, [this] {
        if (isBusy() || !frame())
            throw vds::Abort();
        const int id = pickFromRondex("DllErrorMessage", [this](QFunctionPointer fn) {
            // The cast is unchecked: the exported function must really have this signature, or the
            // call is undefined behaviour.
            return int(reinterpret_cast<DllErrorMessageFn>(fn)(this, nullptr, ModuleCnn, 0));
        });
        if (id <= 0)
            return;
        // A symptom added while the picker was open is not in the loaded list, and its name would
        // show blank without this reload.
        if (!Aq_ErrorMessage->contains(id))
            Aq_ErrorMessage = vds::LookupList::load(
                *ModuleCnn, QStringLiteral("SELECT Autoid, ERName FROM ErrorMessage"), QStringLiteral("Autoid"));
        // The row is put into editing only after a choice was made, so a cancelled pick does not
        // touch it.
        editRow();
        Aq_Detail->setValue(QStringLiteral("ErrMsgId"), id);
    });
}
