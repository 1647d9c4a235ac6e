/*
 * Builds the window that records how the repair of one product ended, with the charge in the
 * header and the replaced parts in the grid. A typed barcode is looked up by barcodeChanged, which
 * stores the product type and symptom in the header, where the part search and the reason picker
 * read them. In a row, MaterialId is the part itself and MaterialNo the code shown for it, and
 * change handlers carry each over to the other. While m_settingCode is set, a code written by the
 * window is not taken for a typed one. The charge editors follow the settings, the chosen result
 * and the check box.
 */
#include "repairresult.h"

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

BillEditorParams resultParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmRepairResult");
    p.caption = QStringLiteral("维修结果单");
    p.firstEditor = QStringLiteral("edtDBBarcode");
    p.noHeaderEditor = QStringLiteral("edtDBBarcode");
    p.addCaption = QStringLiteral("新单F2");
    p.deleteCaption = QStringLiteral("删单F4");
    // declareDetailFields adds no Barcode or ProductTypeId to the rows, so the base's post step
    // must not write them back; this setting makes it skip them.
    p.productColumns = false;
    // Lets FormKeyDown start rows from the keyboard; without it Insert, Down and typing into an
    // empty grid go on to the bill editor.
    p.typedRows = true;
    return p;
}

// Used for the first load and for each reload, so both give the same columns. A column that a
// calculated row field asks for by name has to be selected here.
const QString kMaterials =
    QStringLiteral("SELECT AutoId, MaterialNo, MaterialName, MaterialModel, Unit FROM MaterialList");

} // namespace

TfrmRepairResult::TfrmRepairResult(QWidget *parent)
    : TfrmRepairEditor(resultParams(), parent)
{
    edtDBBarcode = new QLineEdit;
    edtDBBarcode->setObjectName(QStringLiteral("edtDBBarcode"));
    edtDBBarcode->setMaxLength(50);
    addHeaderEditor(QStringLiteral("产品条码 *"), edtDBBarcode, true);
    setFieldEditor(QStringLiteral("Barcode"), edtDBBarcode);
    edtDBRepairer = new TButtonEdit;
    edtDBRepairer->setObjectName(QStringLiteral("edtDBRepairer"));
    edtDBRepairer->setMaxLength(30);
    addHeaderEditor(QStringLiteral("维修人 *"), edtDBRepairer, true);
    setFieldEditor(QStringLiteral("Repairer"), edtDBRepairer);
    connect(edtDBRepairer, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { putPickedText(QStringLiteral("Repairer"), pickUser()); }); });
    cbRepairResult = new QComboBox;
    cbRepairResult->setObjectName(QStringLiteral("cbRepairResult"));
    // The position in this list is what gets stored, so moving an entry would change what saved
    // bills show.
    cbRepairResult->addItems(
        {QStringLiteral("良品"), QStringLiteral("报废"), QStringLiteral("终止维修"), QStringLiteral("其它")});
    addHeaderEditor(QStringLiteral("维修结果"), cbRepairResult);
    edtDBERReason = addPickEditor(
        QStringLiteral("edtDBERReason"), QStringLiteral("问题原因 *"), QStringLiteral("ERReason"),
        QStringLiteral("ERReasonId"), [this] {
            // On a new bill this is 0 until the barcode lookup has stored the product's symptom.
            const int symptom = Aq_Main->value(QStringLiteral("ErrMsgId")).toInt();
            const int id = pickFromRondex("DllERReason", [&](QFunctionPointer fn) {
                return int(reinterpret_cast<DllERReasonFn>(fn)(this, nullptr, ModuleCnn, symptom, 0));
            });
            // ERReason is calculated from this list, so a reason that is not in it yet could not
            // be shown. The list is read again before the id is returned.
            if (id > 0 && Aq_ERReason && !Aq_ERReason->contains(id))
                Aq_ERReason = vds::LookupList::load(
                    *ModuleCnn, QStringLiteral("SELECT Autoid, Reason FROM ErrorReason"), QStringLiteral("Autoid"));
            return id;
        });
    edtDBRepairedBarcode = new QLineEdit;
    edtDBRepairedBarcode->setObjectName(QStringLiteral("edtDBRepairedBarcode"));
    edtDBRepairedBarcode->setMaxLength(50);
    addHeaderEditor(QStringLiteral("维修后条码"), edtDBRepairedBarcode);
    setFieldEditor(QStringLiteral("RepairedBarcode"), edtDBRepairedBarcode);
    chkCharge = new QCheckBox(QStringLiteral("是否收费"));
    chkCharge->setObjectName(QStringLiteral("chkCharge"));
    addHeaderEditor(QString(), chkCharge);
    edtDBFreeReason = new QLineEdit;
    edtDBFreeReason->setObjectName(QStringLiteral("edtDBFreeReason"));
    edtDBFreeReason->setMaxLength(100);
    addHeaderEditor(QStringLiteral("不收费原因"), edtDBFreeReason);
    edtDBTotalAmount = moneyEditor("edtDBTotalAmount");
    addHeaderEditor(QStringLiteral("应收金额"), edtDBTotalAmount);
    setFieldEditor(QStringLiteral("TotalAmount"), edtDBTotalAmount);
    edtDBPaymentAmount = moneyEditor("edtDBPaymentAmount");
    addHeaderEditor(QStringLiteral("实收金额"), edtDBPaymentAmount);
    edtDBRepairDate = dateEditor("edtDBRepairDate");
    addHeaderEditor(QStringLiteral("维修日期"), edtDBRepairDate);
    chkChangeParts = new QCheckBox(QStringLiteral("是否更换配件"));
    chkChangeParts->setObjectName(QStringLiteral("chkChangeParts"));
    addHeaderEditor(QString(), chkChangeParts);
    setFieldEditor(QStringLiteral("ChangeParts"), chkChangeParts);
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBBarcode, QStringLiteral("Barcode"));
        b.bind(edtDBRepairer, QStringLiteral("Repairer"));
        // The stored number is the list position plus one: the first entry is saved as 1 and the
        // fourth as 4. newHeaderDefaults adds the same one.
        b.bind(cbRepairResult, QStringLiteral("RepairResult"), vds::Binder::ComboMode::Index, 1);
        b.bind(edtDBRepairedBarcode, QStringLiteral("RepairedBarcode"));
        b.bind(chkCharge, QStringLiteral("Charge"));
        b.bind(edtDBFreeReason, QStringLiteral("FreeReason"));
        b.bind(edtDBTotalAmount, QStringLiteral("TotalAmount"));
        b.bind(edtDBPaymentAmount, QStringLiteral("PaymentAmount"));
        b.bind(edtDBRepairDate, QStringLiteral("RepairDate"));
        b.bind(chkChangeParts, QStringLiteral("ChangeParts"));
    });
    // The signal also comes when the program changes the box, so the amounts follow a bill being
    // shown as well as a click.
    connect(chkCharge, &QCheckBox::toggled, this, [this] { updateChargeEditors(); });

    const QColor face = palette().color(QPalette::Button);
    col_MaterialNo =
        addRowColumn(QStringLiteral("col_MaterialNo"), QStringLiteral("MaterialNo"), QStringLiteral("配件编码 *"), 130);
    col_MaterialNo->setKind(vgrid::ColumnKind::Button);
    col_MaterialNo->setFooterKind(vgrid::SummaryKind::Count);
    // MaterialId has no column of its own, so a refusal that names it puts the focus on the code
    // cell.
    setRowFieldColumn(QStringLiteral("MaterialId"), col_MaterialNo);
    col_MaterialName = addRowColumn(QStringLiteral("col_MaterialName"), QStringLiteral("MaterialName"),
                                    QStringLiteral("配件名称"), 140);
    col_MaterialModel = addRowColumn(QStringLiteral("col_MaterialModel"), QStringLiteral("MaterialModel"),
                                     QStringLiteral("规格型号"), 120);
    col_Unit = addRowColumn(QStringLiteral("col_Unit"), QStringLiteral("Unit"), QStringLiteral("计量单位"), 70);
    col_Quantity = addRowColumn(QStringLiteral("col_Quantity"), QStringLiteral("Quantity"), QStringLiteral("数量"), 70);
    col_Quantity->setKind(vgrid::ColumnKind::Spin);
    col_Quantity->setSpinRange(0, 99999999, 2);
    col_Price = addRowColumn(QStringLiteral("col_Price"), QStringLiteral("Price"), QStringLiteral("单价"), 80);
    col_Price->setKind(vgrid::ColumnKind::Spin);
    col_Price->setSpinRange(0, 99999999, 2);
    col_Amount = addRowColumn(QStringLiteral("col_Amount"), QStringLiteral("Amount"), QStringLiteral("金额"), 90);
    // These values come from the part or from quantity times price. They take no input, and Tab as
    // well as the search for a first cell in FormKeyDown passes over them.
    for (vgrid::GridColumn *c : {col_MaterialName, col_MaterialModel, col_Unit, col_Amount}) {
        c->setReadOnly(true);
        c->setColor(face);
        c->setTabStop(false);
    }
    connect(DBGrid_Detail, &vgrid::Grid::buttonClicked, this, [this](vgrid::GridColumn *c) {
        if (c == col_MaterialNo)
            col_MaterialNoButtonClick();
    });
    // A new part row: one piece at no price.
    const auto baseAfterInsert = Aq_Detail->afterInsert;
    // The earlier handler is kept and called first; plain assignment would drop what it does for a
    // new row. Rows added while the window fills itself return early, so their own quantity and
    // price are not replaced by 1 and 0.
    Aq_Detail->afterInsert = [this, baseAfterInsert](vds::DataSet &ds) {
        if (baseAfterInsert)
            baseAfterInsert(ds);
        if (isFilling())
            return;
        ds.setValue(QStringLiteral("Quantity"), 1.0);
        ds.setValue(QStringLiteral("Price"), 0.0);
    };
}

std::unique_ptr<vbill::BillFrame> TfrmRepairResult::createFrame(vdb::Connection &connection)
{
    // The type has to derive from vrep::RepairFrame, because repairFrame() casts to it without a
    // check.
    return std::make_unique<vrep::RepairResult>(connection);
}

void TfrmRepairResult::FormShow()
{
    TfrmRepairEditor::FormShow();
    // Without a frame there are no settings to apply. The header handlers below are not installed
    // either, which matters because barcodeChanged and resultChanged use result() without testing
    // it.
    if (!result())
        return;
    const vrep::RepairSettings &s = result()->settings();
    if (s.resultNeedsNewBarcode) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("lbedtDBRepairedBarcode"))) {
            label->setText(QStringLiteral("维修后条码 *"));
            label->setStyleSheet(QStringLiteral("color: red;"));
        }
    }
    if (!s.allowChargeInResult) {
        // With the price closed to typing, a new part row keeps the price of 0 it got on insert,
        // and so an amount of 0.
        col_Price->setReadOnly(true);
        col_Price->setColor(palette().color(QPalette::Button));
        col_Price->setTabStop(false);
    }
    // The header's field handlers: what the user types, never what the window loads.
    Aq_Main->setFieldChangeHandler(QStringLiteral("Barcode"), [this](vds::DataSet &ds, const vds::Field &) {
        if (!isFilling())
            barcodeChanged(ds);
    });
    Aq_Main->setFieldChangeHandler(QStringLiteral("RepairResult"), [this](vds::DataSet &ds, const vds::Field &) {
        if (!isFilling())
            resultChanged(ds);
    });
    // Called once directly, because toggled only comes when the box changes its state, which
    // opening the window need not do.
    updateChargeEditors();
}

QString TfrmRepairResult::lockText(bool deleting) const
{
    const QString submitted = TfrmBillEditor::lockText(deleting);
    if (!submitted.isEmpty())
        return submitted;
    // Aq_MainBeforePost can set Paid while a new bill is still in the insert state. Leaving that
    // state out keeps a bill from being locked before it was ever saved.
    if (hasHeader() && Aq_Main->value(QStringLiteral("Paid")).toBool() && Aq_Main->state() != vds::State::Insert)
        return vrep::text::paidLocked();
    return {};
}

void TfrmRepairResult::declareHeaderFields(vds::DataSet &header)
{
    using vds::FieldType;
    header.addField(QStringLiteral("Barcode"), FieldType::String, 50);
    header.addField(QStringLiteral("ProductTypeId"), FieldType::Integer);
    header.addField(QStringLiteral("ErrMsgId"), FieldType::Integer);
    header.addField(QStringLiteral("Repairer"), FieldType::String, 30);
    header.addField(QStringLiteral("RepairResult"), FieldType::Integer);
    header.addField(QStringLiteral("RepairDate"), FieldType::DateTime);
    header.addField(QStringLiteral("ERReasonId"), FieldType::Integer);
    header.addField(QStringLiteral("Charge"), FieldType::Boolean);
    header.addField(QStringLiteral("TotalAmount"), FieldType::Float);
    header.addField(QStringLiteral("FreeReason"), FieldType::String, 100);
    header.addField(QStringLiteral("PaymentAmount"), FieldType::Float);
    header.addField(QStringLiteral("RepairedBarcode"), FieldType::String, 50);
    header.addField(QStringLiteral("ChangeParts"), FieldType::Boolean);
    header.addField(QStringLiteral("AFGroupId"), FieldType::Integer);
    header.addField(QStringLiteral("AuditingStatus"), FieldType::Integer);
    header.addField(QStringLiteral("AuditingLevel"), FieldType::Integer);
    header.addField(QStringLiteral("RepairBillId"), FieldType::Integer);
    header.addField(QStringLiteral("Paid"), FieldType::Boolean);
    // The list is read through the window at each calculation, so one loaded again by the reason
    // picker is used at once. Before the first load the field is empty.
    header.addCalculatedField(QStringLiteral("ERReason"), FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_ERReason ? Aq_ERReason->value(ds.value(QStringLiteral("ERReasonId")), QStringLiteral("Reason"))
                           : QVariant();
    });
}

void TfrmRepairResult::declareDetailFields(vds::DataSet &rows)
{
    using vds::FieldType;
    rows.addField(QStringLiteral("MaterialId"), FieldType::LargeInt);
    rows.addField(QStringLiteral("Quantity"), FieldType::Float);
    rows.addField(QStringLiteral("Price"), FieldType::Float);
    // What the code cell shows and takes; the part itself is MaterialId.
    rows.addField(QStringLiteral("MaterialNo"), FieldType::String, 30);
    // Makes one calculation for each part column. Only the pointer to the field name is kept,
    // which works because string literals last as long as the program; a temporary text must not
    // be passed.
    const auto part = [this](const char *field) {
        return [this, field](const vds::DataSet &ds) {
            return Aq_Material ? Aq_Material->value(ds.value(QStringLiteral("MaterialId")), QString::fromLatin1(field))
                               : QVariant();
        };
    };
    rows.addCalculatedField(QStringLiteral("MaterialName"), FieldType::String, part("MaterialName"));
    rows.addCalculatedField(QStringLiteral("MaterialModel"), FieldType::String, part("MaterialModel"));
    rows.addCalculatedField(QStringLiteral("Unit"), FieldType::String, part("Unit"));
    rows.addCalculatedField(QStringLiteral("Amount"), FieldType::Float, [](const vds::DataSet &ds) {
        // Both factors are taken in hundredths, which keeps binary fractions out of the product:
        // 2.5 pieces at 1.20 give 250 * 120 = 30000, and divided by 10000 that is 3.00.
        const qint64 c =
            vrep::cents(ds.value(QStringLiteral("Quantity"))) * vrep::cents(ds.value(QStringLiteral("Price")));
        return QVariant(double(c) / 10000.0);
    });
    // Every change of the part, the window's own loading included, shows its code; a typed code is resolved.
    rows.setFieldChangeHandler(QStringLiteral("MaterialId"), [this](vds::DataSet &ds, const vds::Field &) {
        // Without the flag the write below would count as a typed code, and the MaterialNo handler
        // would look it up again.
        billeditor::FlagScope setting(m_settingCode);
        ds.setValue(QStringLiteral("MaterialNo"),
                    Aq_Material
                        ? Aq_Material->value(ds.value(QStringLiteral("MaterialId")), QStringLiteral("MaterialNo"))
                        : QVariant());
    });
    rows.setFieldChangeHandler(QStringLiteral("MaterialNo"), [this](vds::DataSet &ds, const vds::Field &) {
        if (!m_settingCode && !isFilling())
            materialCodeTyped(ds);
    });
}

void TfrmRepairResult::loadLookups(vdb::Connection &connection)
{
    // Both lists are keyed by the ids that the bill stores, MaterialId in a row and ERReasonId in
    // the header. The calculated fields give an empty value until the lists are there.
    Aq_Material = vds::LookupList::load(connection, kMaterials, QStringLiteral("AutoId"));
    Aq_ERReason = vds::LookupList::load(connection, QStringLiteral("SELECT Autoid, Reason FROM ErrorReason"),
                                        QStringLiteral("Autoid"));
}

// The result carries over from what the list shows: position 2 gives 3, while -1, nothing
// selected, is raised to 0 and gives 1. The ids start at 0, which the lookups and pickers here
// treat as none.
void TfrmRepairResult::newHeaderDefaults(vds::DataSet &header)
{
    const bool charged = result() && result()->settings().allowChargeInResult;
    header.setValue(QStringLiteral("Repairer"), HostUserName().left(30));
    // The list shows nothing while no bill is open: a new result starts as good.
    header.setValue(QStringLiteral("RepairResult"), std::max(cbRepairResult->currentIndex(), 0) + 1);
    // Only the server's day counts; the time is set to midnight.
    header.setValue(QStringLiteral("RepairDate"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
    header.setValue(QStringLiteral("Charge"), charged);
    header.setValue(QStringLiteral("TotalAmount"), 0.0);
    header.setValue(QStringLiteral("PaymentAmount"), 0.0);
    header.setValue(QStringLiteral("ChangeParts"), false);
    for (const char *zero :
         {"AFGroupId", "AuditingLevel", "AuditingStatus", "RepairBillId", "ProductTypeId", "ErrMsgId", "ERReasonId"})
        header.setValue(QString::fromLatin1(zero), 0);
    header.setValue(QStringLiteral("Paid"), false);
}

void TfrmRepairResult::updateChargeEditors()
{
    const bool allowed = result() && result()->settings().allowChargeInResult;
    // A box that is already disabled stays disabled: this method can close chkCharge but never
    // opens it.
    chkCharge->setEnabled(allowed && chkCharge->isEnabled());
    if (!allowed)
        chkCharge->setEnabled(false);
    // The amounts need both the setting and the checked box; with charging allowed but the box
    // cleared, the two editors are closed.
    const bool amounts = allowed && chkCharge->isChecked();
    edtDBTotalAmount->setEnabled(amounts);
    edtDBPaymentAmount->setEnabled(amounts);
}

void TfrmRepairResult::barcodeChanged(vds::DataSet &header)
{
    // Writing the found code further down changes the same field and calls this handler again; the
    // flag ends that second call before another lookup.
    if (m_settingCode)
        return;
    const QString code = header.value(QStringLiteral("Barcode")).toString().trimmed();
    if (code.isEmpty())
        return;
    const vrep::RepairResult::Lookup found = result()->lookup(code);
    if (found.refusal) {
        say(*found.refusal);
        return;
    }
    header.setValue(QStringLiteral("ProductTypeId"), found.productTypeId);
    header.setValue(QStringLiteral("ErrMsgId"), found.errMsgId);
    // The product's own code, so later bills meet it whatever case it was typed in.
    if (found.code != header.value(QStringLiteral("Barcode")).toString()) {
        // The comparison uses the field as typed, not the trimmed copy, so spaces count too: " A1"
        // is looked up as "A1" and then replaced by the found code.
        billeditor::FlagScope setting(m_settingCode);
        header.setValue(QStringLiteral("Barcode"), found.code);
    }
}

void TfrmRepairResult::resultChanged(vds::DataSet &header)
{
    const vrep::RepairSettings &s = result()->settings();
    // With neither rule switched on, the result has no effect on the charge, and the user's own
    // choice stays.
    if (!s.freeWhenScrap && !s.freeWhenStopRepair)
        return;
    const int r = header.value(QStringLiteral("RepairResult")).toInt();
    // The repair is free only if its result matches a rule that is on. With freeWhenScrap alone,
    // Scrap gives !(true || false), so no charge, and Stopped gives !(false || false), so a
    // charge.
    const bool charged = !((s.freeWhenScrap && r == vrep::Scrap) || (s.freeWhenStopRepair && r == vrep::Stopped));
    header.setValue(QStringLiteral("Charge"), charged);
    // The box is opened again here because updateChargeEditors cannot do it; otherwise it would
    // stay closed after a change from a free result to a charged one.
    chkCharge->setEnabled(charged && s.allowChargeInResult);
    updateChargeEditors();
}

void TfrmRepairResult::Aq_MainBeforePost()
{
    // An empty new barcode is no barcode at all; equal amounts mean the charge was collected.
    if (Aq_Main->value(QStringLiteral("RepairedBarcode")).toString().trimmed().isEmpty())
        Aq_Main->setValue(QStringLiteral("RepairedBarcode"), QVariant());
    // Worked out again at each post, so the mark follows a changed amount, and done before the
    // base's step, which then sees the final values. lockText reads this field later.
    Aq_Main->setValue(QStringLiteral("Paid"),
                      vrep::RepairResult::paidFor(Aq_Main->value(QStringLiteral("TotalAmount")),
                                                  Aq_Main->value(QStringLiteral("PaymentAmount"))));
    TfrmRepairEditor::Aq_MainBeforePost();
}

void TfrmRepairResult::Aq_DetailBeforeInsert()
{
    TfrmRepairEditor::Aq_DetailBeforeInsert();
    // Parts may be listed only while the header says that parts were changed. The throw comes
    // before the row is added, so no half-made row is left, and the focus goes to the box the user
    // has to check.
    if (!Aq_Main->value(QStringLiteral("ChangeParts")).toBool()) {
        stop(QStringLiteral("主表未设置更换配件！"));
        focusRefused(chkChangeParts);
        throw vds::Abort();
    }
}

void TfrmRepairResult::materialCodeTyped(vds::DataSet &rows)
{
    const QString code = rows.value(QStringLiteral("MaterialNo")).toString().trimmed();
    // Clearing the cell takes the part off the row; id 0 stands for no part.
    if (code.isEmpty()) {
        rows.setValue(QStringLiteral("MaterialId"), 0);
        return;
    }
    // The search also gets the bill's product type, which is 0 on a new bill until a barcode was
    // found, so the header is best filled before the parts.
    const qint64 id = result()->materialByCode(code, Aq_Main->value(QStringLiteral("ProductTypeId")).toInt());
    if (id <= 0) {
        stop(QStringLiteral("物料编码不存在！"));
        return;
    }
    // A part added since the window read its list: read it again, so the row shows the part and its stored code.
    if (!Aq_Material->contains(id))
        Aq_Material = vds::LookupList::load(*ModuleCnn, kMaterials, QStringLiteral("AutoId"));
    // Tested before MaterialId is written, so a part refused as a duplicate never becomes the part
    // of this row. The row's own Autoid goes along, so that the check can tell it from the bill's
    // other rows.
    if (result()->materialTaken(headerId(), id, rows.value(QStringLiteral("Autoid")).toLongLong())) {
        warning(QStringLiteral("配件重复录入！"));
        return;
    }
    // This runs the MaterialId handler, which takes the code from Aq_Material; the list therefore
    // has to hold the part by now.
    rows.setValue(QStringLiteral("MaterialId"), id);
    // The code as stored, also when the typed one named the part the row had already.
    billeditor::FlagScope setting(m_settingCode);
    rows.setValue(QStringLiteral("MaterialNo"), Aq_Material->value(id, QStringLiteral("MaterialNo")));
}

void TfrmRepairResult::col_MaterialNoButtonClick()
{
    vds::runGuarded(this, [this] {
        // The throw ends the guarded call, so no picker opens while the window is busy or has no
        // frame.
        if (isBusy() || !frame())
            throw vds::Abort();
        const int type = Aq_Main->value(QStringLiteral("ProductTypeId")).toInt();
        const int id = pickFromRondex("DllMaterialSelect", [&](QFunctionPointer fn) {
            return int(reinterpret_cast<DllMaterialSelectFn>(fn)(this, nullptr, ModuleCnn, type, 0));
        });
        if (id <= 0)
            return;
        // This has to come before MaterialId is set, because its handler looks up the code in this
        // list.
        if (!Aq_Material->contains(id))
            Aq_Material = vds::LookupList::load(*ModuleCnn, kMaterials, QStringLiteral("AutoId"));
        // The value needs a row in edit. An empty grid gets a new one, which Aq_DetailBeforeInsert
        // refuses while ChangeParts is off; its throw then skips the write below.
        editRow();
        Aq_Detail->setValue(QStringLiteral("MaterialId"), id);
    });
}
