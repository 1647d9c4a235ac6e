/*
 * Builds the editor of the follow-up bill on the shared repair editor: the constructor lays out
 * the header editors and row columns, and the overrides supply the bill frame, the added fields
 * and the defaults. The customer is stored as CustomerId; the name shown is calculated from
 * Aq_Customer, which is therefore reloaded when a picked id is not yet in it. A typed barcode runs
 * through barcodeChanged, which asks the frame's lookup and fills product type and salesman while
 * m_settingRow is held.
 */
#include "repairtrack.h"

#include "billeditor_p.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "dialogs/rondex.h"
#include "grid/grid.h"

namespace {

BillEditorParams trackParams()
{
    BillEditorParams p;
    p.formName = QStringLiteral("frmRepairTrack");
    p.caption = QStringLiteral("维修跟踪单");
    p.firstEditor = QStringLiteral("edtDBTracker");
    p.noHeaderEditor = QStringLiteral("edtDBTracker");
    p.addCaption = QStringLiteral("新单F2");
    p.deleteCaption = QStringLiteral("删单F4");
    p.typedRows = true;
    return p;
}

} // namespace

TfrmRepairTrack::TfrmRepairTrack(QWidget *parent)
    : TfrmRepairEditor(trackParams(), parent)
{
    edtDBTrackDate = dateEditor("edtDBTrackDate");
    addHeaderEditor(QStringLiteral("跟踪日期"), edtDBTrackDate);
    edtDBTracker = new TButtonEdit;
    edtDBTracker->setObjectName(QStringLiteral("edtDBTracker"));
    edtDBTracker->setMaxLength(30);
    addHeaderEditor(QStringLiteral("跟踪人 *"), edtDBTracker, true);
    setFieldEditor(QStringLiteral("Tracker"), edtDBTracker);
    // The tracker is kept as text: the pick fills this one field, and no user id is stored beside
    // it.
    connect(edtDBTracker, &TButtonEdit::buttonClicked, this,
            [this] { vds::runGuarded(this, [this] { putPickedText(QStringLiteral("Tracker"), pickUser()); }); });
    edtDBCustomer =
        addPickEditor(QStringLiteral("edtDBCustomer"), QStringLiteral("客户名称 *"), QStringLiteral("Customer"),
                      QStringLiteral("CustomerId"), [this] { return edtDBCustomerButtonClick(); });
    edtDBReceiver = new QLineEdit;
    edtDBReceiver->setObjectName(QStringLiteral("edtDBReceiver"));
    edtDBReceiver->setMaxLength(30);
    addHeaderEditor(QStringLiteral("接洽人员 *"), edtDBReceiver, true);
    setFieldEditor(QStringLiteral("Receiver"), edtDBReceiver);
    // edtDBCustomer is not bound here, since addPickEditor was already given its two fields.
    bindHeader([this](vds::Binder &b) {
        b.bind(edtDBTrackDate, QStringLiteral("TrackDate"));
        b.bind(edtDBTracker, QStringLiteral("Tracker"));
        b.bind(edtDBReceiver, QStringLiteral("Receiver"));
    });

    // Typed here; a button on it would open nothing.
    col_Barcode->setReadOnly(false);
    col_Barcode->setKind(vgrid::ColumnKind::Text);
    setRowFieldColumn(QStringLiteral("Barcode"), col_Barcode);
    col_Salesman =
        addRowColumn(QStringLiteral("col_Salesman"), QStringLiteral("Salesman"), QStringLiteral("销售员"), 90);
    // Filled by barcodeChanged, so it is read only, has the button colour and is passed over by
    // Tab.
    col_Salesman->setReadOnly(true);
    col_Salesman->setColor(palette().color(QPalette::Button));
    col_Salesman->setTabStop(false);
    col_Comment =
        addRowColumn(QStringLiteral("col_Comment"), QStringLiteral("Comment"), QStringLiteral("客户评价"), 200);
    onRowFieldChange(QStringLiteral("Barcode"), [this](vds::DataSet &rows) { barcodeChanged(rows); });
}

std::unique_ptr<vbill::BillFrame> TfrmRepairTrack::createFrame(vdb::Connection &connection)
{
    // track() casts frame() to this type without a check, so a frame class not derived from it
    // would make that cast undefined behaviour.
    return std::make_unique<vrep::RepairTrack>(connection);
}

void TfrmRepairTrack::declareHeaderFields(vds::DataSet &header)
{
    header.addField(QStringLiteral("TrackDate"), vds::FieldType::DateTime);
    header.addField(QStringLiteral("Tracker"), vds::FieldType::String, 30);
    header.addField(QStringLiteral("CustomerId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("Receiver"), vds::FieldType::String, 30);
    header.addField(QStringLiteral("AFGroupId"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingStatus"), vds::FieldType::Integer);
    header.addField(QStringLiteral("AuditingLevel"), vds::FieldType::Integer);
    // The list is read through this at each calculation, so the next one sees a reload; while the
    // list is null the name is empty.
    header.addCalculatedField(QStringLiteral("Customer"), vds::FieldType::String, [this](const vds::DataSet &ds) {
        return Aq_Customer ? Aq_Customer->value(ds.value(QStringLiteral("CustomerId")), QStringLiteral("CompanyName"))
                           : QVariant();
    });
}

void TfrmRepairTrack::declareDetailFields(vds::DataSet &rows)
{
    rows.addField(QStringLiteral("Salesman"), vds::FieldType::String, 20);
    rows.addField(QStringLiteral("Comment"), vds::FieldType::String, 100);
}

void TfrmRepairTrack::loadLookups(vdb::Connection &)
{
    reloadCustomers();
}

void TfrmRepairTrack::reloadCustomers()
{
    if (ModuleCnn)
        Aq_Customer = vds::LookupList::load(*ModuleCnn, QStringLiteral("SELECT Autoid, CompanyName FROM CustomerList"),
                                            QStringLiteral("Autoid"));
}

void TfrmRepairTrack::newHeaderDefaults(vds::DataSet &header)
{
    // The day comes from the server, not the workstation clock, and the time is cut: 14:30 becomes
    // 00:00 of that day. ModuleCnn must be set.
    header.setValue(QStringLiteral("TrackDate"), QDateTime(ModuleCnn->serverTime().date(), QTime(0, 0)));
    header.setValue(QStringLiteral("AFGroupId"), 0);
    header.setValue(QStringLiteral("AuditingStatus"), 0);
    header.setValue(QStringLiteral("AuditingLevel"), 0);
}

int TfrmRepairTrack::edtDBCustomerButtonClick()
{
    const int id = pickFromRondex("DllCustomerSelect", [this](QFunctionPointer fn) {
        return int(reinterpret_cast<DllCustomerSelectFn>(fn)(this, nullptr, ModuleCnn, 0));
    });
    // A customer added after the list was loaded has no row there to give the name, so the reload
    // comes before the id is returned.
    if (id > 0 && Aq_Customer && !Aq_Customer->contains(id))
        reloadCustomers();
    return id;
}

void TfrmRepairTrack::barcodeChanged(vds::DataSet &rows)
{
    if (m_settingRow)
        return;
    const QString code = rows.value(QStringLiteral("Barcode")).toString().trimmed();
    if (code.isEmpty())
        return;
    const vrep::RepairTrack::Lookup found = track()->lookup(code);
    if (found.refusal) {
        refuseCell(*found.refusal, col_Barcode);
        return;
    }
    // The writes below include Barcode itself, whose change handler is this method; with the flag
    // set, the nested call returns at its first test instead of looking the code up again.
    billeditor::FlagScope setting(m_settingRow);
    rows.setValue(QStringLiteral("Barcode"), found.code);
    rows.setValue(QStringLiteral("ProductTypeId"), found.productTypeId);
    rows.setValue(QStringLiteral("Salesman"), found.salesman);
}
