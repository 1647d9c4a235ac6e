/*
 * Builds the approval centre window for repair result bills: a dated query lists the bills, and
 * the bill under the cursor gets its parts, approval records and a drawn approval flow. QueryBills
 * fills Aq_Main and then raises FReady. While FReady is down Aq_MainAfterScroll does nothing; once
 * it is up, each scroll relists the parts and records and has LoadFlowSteps copy the bill's steps
 * into the in-memory CDS_AuditingFlow, which DrawApprovalFlow reads. FormShow must run before the
 * first query, because it declares the fields of that in-memory set. Approving and opening act on
 * the current row of Aq_Main.
 */
#include "auditinglist.h"

#include "auditing.h"
#include "codes.h"
#include "entryshapes.h"
#include "flowchart.h"
#include "gridcaptions.h"
#include "moduleframe.h"
#include "picture.h"
#include "projectfun.h"
#include "showexist.h"
#include "simplegraph.h"
#include "userfields.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "ui/billpanels.h"
#include "ui/messages.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kNoRights = QStringLiteral("对不起，您当前用户没有相应权限！");

// A code outside its table shows as stored.
QString captionOrStored(const QString &caption, const QVariant &stored)
{
    // An empty caption means the code table has no entry. A code 9 without a caption therefore
    // shows as "9" rather than as a blank cell.
    return caption.isEmpty() ? stored.toString() : caption;
}

// Text for the AuditingStatus column of the approval records, which uses other codes than the bill
// list's column of the same name.
QString approvalResultText(const QVariant &v)
{
    bool ok = false;
    const int code = v.toString().toInt(&ok);
    // A null or non-numeric value fails the conversion and is read as 0, so it shows the text of
    // case 0. 250 shows its fixed text, and a number outside the table, such as 7, shows as "7".
    switch (ok ? code : 0) {
    case 0:
        return QStringLiteral("无效审核");
    case 1:
        return QStringLiteral("正常审核");
    case 248:
        return QStringLiteral("单据修复");
    case 249:
        return QStringLiteral("取消审核");
    case 250:
        return QStringLiteral("单据作废");
    case 251:
        return QStringLiteral("单据启用");
    case 252:
        return QStringLiteral("单据退单");
    case 253:
        return QStringLiteral("重新提交");
    case 254:
        return QStringLiteral("免审核");
    case 255:
        return QStringLiteral("最终审核");
    default:
        return QString::number(code);
    }
}

// Adds one read-only column named "col_" plus the field name. The column is returned so that the
// caller can chain a display text or a number format onto it.
vgrid::GridColumn *column(vgrid::Grid *g, const QString &field, const QString &caption, int width,
                          vgrid::ColumnKind kind = vgrid::ColumnKind::Text)
{
    vgrid::GridColumn *c = g->addColumn(QStringLiteral("col_") + field, field, caption, width);
    c->setReadOnly(true);
    c->setKind(kind);
    return c;
}

// Appends the user-defined columns registered for the table, read-only and 80 wide. The grid's
// current band count goes into AddUserColumns, and each column is then placed in the band that
// comes back with it.
void addUserColumns(UserColumnSet &set, vgrid::Grid *grid, const QString &table)
{
    for (const UserGridColumn &c : AddUserColumns(set, table, grid->bandCount()))
        grid->addColumn(QStringLiteral("col_") + c.fieldName, c.fieldName, c.caption, 80, c.band)->setReadOnly(true);
}

} // namespace

TfrmAuditingList::TfrmAuditingList(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmAuditingList"));
    setWindowTitle(QStringLiteral("单据审核中心"));
    // Bills are neither created, deleted nor imported here, so the base window's buttons for that
    // are hidden. Modify stays, since it opens the bill.
    for (QToolButton *b : {tbAdd2, tbDelete2, tbSave, tbCancel, tbImport})
        b->hide();
    // The base window's resubmit button serves as the approve button here, so its click arrives in
    // tbResumitClick.
    tbResumit->setText(QStringLiteral("审核F8"));

    auto *split = new QSplitter(Qt::Horizontal, clientArea());
    clientLayout()->addWidget(split);
    auto *left = new QWidget(split);
    left->setObjectName(QStringLiteral("Panel1"));
    left->setFixedWidth(230);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(2, 2, 2, 2);
    mxOutlookBarPro1 = new QToolBox(left);
    mxOutlookBarPro1->setObjectName(QStringLiteral("mxOutlookBarPro1"));
    // Created without a parent, because the tool box takes the page over in addItem below.
    auto *page = new QWidget;
    auto *pl = new QVBoxLayout(page);
    btnRepairResult = new QPushButton(QStringLiteral("维修结果单"), page);
    btnRepairResult->setObjectName(QStringLiteral("mxOutlookBarPro1Headers0Buttons0"));
    btnRepairResult->setCheckable(true);
    btnRepairResult->setMinimumHeight(48);
    pl->addWidget(btnRepairResult);
    pl->addStretch();
    mxOutlookBarPro1->addItem(page, QStringLiteral("单据类型"));
    ll->addWidget(mxOutlookBarPro1, 1);

    auto *dates = new QGroupBox(QStringLiteral("维修日期"), left);
    dates->setObjectName(QStringLiteral("GroupBox1"));
    auto *dl = new QGridLayout(dates);
    DTPStartDate = namedDateEdit(dates, QStringLiteral("DTPStartDate"));
    DTPEndDate = namedDateEdit(dates, QStringLiteral("DTPEndDate"));
    dl->addWidget(new QLabel(QStringLiteral("开始日期"), dates), 0, 0);
    dl->addWidget(DTPStartDate, 0, 1);
    dl->addWidget(new QLabel(QStringLiteral("结束日期"), dates), 1, 0);
    dl->addWidget(DTPEndDate, 1, 1);
    ll->addWidget(dates);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("单据编号"), left));
    edtQueryValue = new QLineEdit(left);
    edtQueryValue->setObjectName(QStringLiteral("edtQueryValue"));
    row->addWidget(edtQueryValue, 1);
    ll->addLayout(row);
    BtnQuery = new QPushButton(QStringLiteral("查询"), left);
    BtnQuery->setObjectName(QStringLiteral("BtnQuery"));
    ll->addWidget(BtnQuery);

    auto *right = new QSplitter(Qt::Vertical, split);
    right->setObjectName(QStringLiteral("Panel3"));
    DBGrid_Main = new vgrid::Grid(right);
    DBGrid_Main->setObjectName(QStringLiteral("DBGrid_Main"));
    DBGrid_Main->setEditable(false);
    column(DBGrid_Main, QStringLiteral("AuditingStatus"), QStringLiteral("审核状态"), 70)
        ->setDisplayText([](const QVariant &v) { return captionOrStored(codes::auditingStatusCaption(v.toInt()), v); });
    column(DBGrid_Main, QStringLiteral("BillNo"), QStringLiteral("单据编号"), 140);
    column(DBGrid_Main, QStringLiteral("Barcode"), QStringLiteral("产品条码"), 120);
    column(DBGrid_Main, QStringLiteral("Repairer"), QStringLiteral("维修人"), 70);
    // The null test comes first because toInt() turns a null into 0, which would give a bill
    // without a result whatever caption code 0 has.
    column(DBGrid_Main, QStringLiteral("RepairResult"), QStringLiteral("维修结果"), 70)
        ->setDisplayText([](const QVariant &v) {
            return v.isNull() ? QString() : captionOrStored(codes::repairResultCaption(v.toInt()), v);
        });
    column(DBGrid_Main, QStringLiteral("RepairDate"), QStringLiteral("维修日期"), 90)
        ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    column(DBGrid_Main, QStringLiteral("ERReason"), QStringLiteral("问题原因"), 100);
    column(DBGrid_Main, QStringLiteral("Charge"), QStringLiteral("是否收费"), 60, vgrid::ColumnKind::Check);
    column(DBGrid_Main, QStringLiteral("FreeReason"), QStringLiteral("不收费原因"), 100);
    column(DBGrid_Main, QStringLiteral("TotalAmount"), QStringLiteral("应收金额"), 70)
        ->setDisplayFormat(QStringLiteral("0.00"));
    column(DBGrid_Main, QStringLiteral("PaymentAmount"), QStringLiteral("实收金额"), 70)
        ->setDisplayFormat(QStringLiteral("0.00"));
    column(DBGrid_Main, QStringLiteral("RepairedBarcode"), QStringLiteral("维修后条码"), 120);
    column(DBGrid_Main, QStringLiteral("ChangeParts"), QStringLiteral("是否更换配件"), 80, vgrid::ColumnKind::Check);
    column(DBGrid_Main, QStringLiteral("Memo"), QStringLiteral("备注"), 100);
    column(DBGrid_Main, QStringLiteral("Operator"), QStringLiteral("操作员"), 70);
    column(DBGrid_Main, QStringLiteral("OperateDate"), QStringLiteral("录单日期"), 140);
    Aq_Main->setObjectName(QStringLiteral("Aq_Main"));
    Aq_Main->setLazy(true);
    // Chunk after chunk in the order of the bill's key: an open list holds nothing on the database.
    Aq_Main->setOrderKeys({{QStringLiteral("M.Autoid"), QStringLiteral("Autoid"), false, false}});
    DBGrid_Main->setDataSet(Aq_Main);
    vflow::showColumnCaptions(Aq_Main, DBGrid_Main);

    // The parts of the current bill. The set is filled again by Aq_MainAfterScroll for each bill
    // the cursor reaches.
    Aq_Detail = new vds::DataSet(this);
    Aq_Detail->setObjectName(QStringLiteral("Aq_Detail"));
    Aq_Detail->setKeepStatement(true);
    DBGrid_Detail = new vgrid::Grid(right);
    DBGrid_Detail->setObjectName(QStringLiteral("DBGrid_Detail"));
    DBGrid_Detail->setEditable(false);
    column(DBGrid_Detail, QStringLiteral("MaterialNo"), QStringLiteral("配件编码 *"), 100);
    column(DBGrid_Detail, QStringLiteral("MaterialName"), QStringLiteral("配件名称"), 120);
    column(DBGrid_Detail, QStringLiteral("MaterialModel"), QStringLiteral("规格型号"), 100);
    column(DBGrid_Detail, QStringLiteral("Unit"), QStringLiteral("计量单位"), 60);
    column(DBGrid_Detail, QStringLiteral("Quantity"), QStringLiteral("数量"), 60);
    column(DBGrid_Detail, QStringLiteral("Price"), QStringLiteral("单价"), 70);
    // Amount is no stored column: the parts query computes it as Quantity * Price, so each
    // statement given to Aq_Detail has to select it under this name.
    column(DBGrid_Detail, QStringLiteral("Amount"), QStringLiteral("金额"), 80)
        ->setDisplayFormat(QStringLiteral("0.00"));
    column(DBGrid_Detail, QStringLiteral("Memo"), QStringLiteral("备注"), 100);
    DBGrid_Detail->setDataSet(Aq_Detail);
    vflow::showColumnCaptions(Aq_Detail, DBGrid_Detail);

    PGFlow = new QTabWidget(right);
    PGFlow->setObjectName(QStringLiteral("PGFlow"));
    // The graph, like the record grid below, has no parent at first; addTab hands it to the tab
    // widget, which then owns it.
    SimpleGraph1 = new vflow::SimpleGraph;
    SimpleGraph1->setObjectName(QStringLiteral("SimpleGraph1"));
    PGFlow->addTab(SimpleGraph1, QStringLiteral("审核流程"));
    Aq_AuditingRecord = new vds::DataSet(this);
    Aq_AuditingRecord->setObjectName(QStringLiteral("Aq_AuditingRecord"));
    Aq_AuditingRecord->setKeepStatement(true);
    DBGrid_AuditingRecord = new vgrid::Grid;
    DBGrid_AuditingRecord->setObjectName(QStringLiteral("DBGrid_AuditingRecord"));
    DBGrid_AuditingRecord->setEditable(false);
    column(DBGrid_AuditingRecord, QStringLiteral("IsValid"), QStringLiteral("有效审核"), 60, vgrid::ColumnKind::Check);
    column(DBGrid_AuditingRecord, QStringLiteral("Assessor"), QStringLiteral("审核员"), 90);
    column(DBGrid_AuditingRecord, QStringLiteral("AuditingDate"), QStringLiteral("审核日期"), 140);
    column(DBGrid_AuditingRecord, QStringLiteral("AuditingStatus"), QStringLiteral("审核结果"), 80)
        ->setDisplayText(approvalResultText);
    column(DBGrid_AuditingRecord, QStringLiteral("Remark"), QStringLiteral("备注"), 150);
    DBGrid_AuditingRecord->setDataSet(Aq_AuditingRecord);
    vflow::showColumnCaptions(Aq_AuditingRecord, DBGrid_AuditingRecord);
    PGFlow->addTab(DBGrid_AuditingRecord, QStringLiteral("审核记录"));
    // Holds the flow steps in memory only. It gets its fields in FormShow and its rows in
    // LoadFlowSteps.
    CDS_AuditingFlow = new vds::DataSet(this);
    CDS_AuditingFlow->setObjectName(QStringLiteral("CDS_AuditingFlow"));
    // Only the right pane has a stretch factor. The left one is fixed at 230 pixels, so a wider
    // window gives its space to the grids and the chart.
    split->setStretchFactor(1, 1);
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 1);
    right->setStretchFactor(2, 2);

    // Creation: a month back to today.
    DTPStartDate->setDate(QDate::currentDate().addMonths(-1));
    DTPEndDate->setDate(QDate::currentDate());

    // One handler for the bill type button, the query button and Enter in the bill number box. The
    // guard covers what QueryBills does outside its own try block.
    auto query = [this] { vds::runGuarded(this, [this] { QueryBills(vflow::kRepairResultType); }); };
    connect(btnRepairResult, &QPushButton::clicked, this, query);
    connect(BtnQuery, &QPushButton::clicked, this, query);
    connect(edtQueryValue, &QLineEdit::returnPressed, this, query);
    // Scrolls that come while a query is still filling the list are dropped by the FReady test;
    // QueryBills loads the first bill's details itself once the list is complete.
    Aq_Main->afterScroll = [this](vds::DataSet &) {
        if (FReady)
            vds::runGuarded(this, [this] { Aq_MainAfterScroll(); });
    };
    // A double click on an empty list does nothing. Otherwise it takes the same path as the modify
    // button, including the fresh look at the rights.
    connect(DBGrid_Main, &vgrid::Grid::cellDoubleClicked, this, [this] {
        vds::runGuarded(this, [this] {
            if (hasRows())
                tbModify2Click();
        });
    });
}

// The open test comes first, so the set is not asked for its rows before FormShow has opened it.
// Callers use this before they read a field of the current bill.
bool TfrmAuditingList::hasRows() const
{
    return Aq_Main->isOpen() && !Aq_Main->isEmpty();
}

void TfrmAuditingList::FormShow()
{
    TfrmBaseForm::FormShow();
    QueryUserRights(HostUserId(), vflow::kRepairResultType, FBillRights);
    // An administrator login gets all seven flags. This has to follow QueryUserRights, which fills
    // the same structure and would otherwise overwrite them.
    if (vframe::isAdministratorLogin(HostUserName()))
        FBillRights = TRightFlags{true, true, true, true, true, true, true};
    // The user-defined columns and the empty lists build the window: a failure of either reaches the base window's
    // show, which says so once and closes the window rather than leave it half-built.
    UserColumnSet set;
    // Both grids share one UserColumnSet, so the main and the detail columns are collected in the
    // same object.
    addUserColumns(set, DBGrid_Main, QStringLiteral("RepairResultMain"));
    addUserColumns(set, DBGrid_Detail, QStringLiteral("RepairResultDetail"));
    PGFlow->setCurrentIndex(0);
    // Closed before the fields are declared; createDataSet further down builds the set once the
    // list of fields is complete.
    CDS_AuditingFlow->close();
    using vds::FieldType;
    // These names are a contract: LoadFlowSteps writes the fields and DrawApprovalFlow reads them
    // by the same strings, so a renamed field has to change in all three places.
    const QList<QPair<QString, FieldType>> fields{
        {QStringLiteral("Autoid"), FieldType::Integer},          {QStringLiteral("IsValid"), FieldType::Boolean},
        {QStringLiteral("AFGroupid"), FieldType::Integer},       {QStringLiteral("GroupName"), FieldType::String},
        {QStringLiteral("GroupPriorityId"), FieldType::Integer}, {QStringLiteral("PriorityId"), FieldType::Integer},
        {QStringLiteral("AuditingWay"), FieldType::Integer},     {QStringLiteral("AssessorId"), FieldType::Integer},
        {QStringLiteral("Assessor"), FieldType::String},         {QStringLiteral("SignPicture"), FieldType::Bytes},
        {QStringLiteral("GraphicClass"), FieldType::String},     {QStringLiteral("AssessorNums"), FieldType::Integer}};
    for (const auto &f : fields)
        CDS_AuditingFlow->addField(f.first, f.second);
    for (int k = 1; k <= 3; ++k) {
        CDS_AuditingFlow->addField(QStringLiteral("EnableAgent%1").arg(k), FieldType::Boolean);
        CDS_AuditingFlow->addField(QStringLiteral("Agent%1Id").arg(k), FieldType::Integer);
        CDS_AuditingFlow->addField(QStringLiteral("Agent%1").arg(k), FieldType::String);
        CDS_AuditingFlow->addField(QStringLiteral("Agent%1SignPicture").arg(k), FieldType::Bytes);
        CDS_AuditingFlow->addField(QStringLiteral("Agent%1GraphicClass").arg(k), FieldType::String);
    }
    CDS_AuditingFlow->addField(QStringLiteral("AuditingDate"), FieldType::DateTime);
    CDS_AuditingFlow->addField(QStringLiteral("Passed"), FieldType::Boolean);
    CDS_AuditingFlow->createDataSet();
    mxOutlookBarPro1->setCurrentIndex(0);
    btnRepairResult->setChecked(true);
    // Nothing is listed until the user asks; the lists are open and empty so their headers read as captions.
    vflow::Statement none = vflow::listingQuery(*ModuleCnn, {QDate::currentDate(), QDate::currentDate(), 0, {}});
    Aq_Main->setConnection(ModuleCnn);
    // The condition is simply appended, so the text from listingQuery has to end inside its WHERE
    // clause; an ORDER BY or GROUP BY at its end would break this statement. The binds stay as
    // they are, since the addition has no placeholder.
    Aq_Main->setSql(none.sql + QStringLiteral(" AND 1 = 0"), none.binds);
    Aq_Main->open();
    Aq_Detail->setConnection(ModuleCnn);
    // Selects the same columns as the parts query in Aq_MainAfterScroll, so the grid finds its
    // fields before the first bill is loaded. A column added to one belongs in the other.
    Aq_Detail->setSql(QStringLiteral("SELECT D.*, D.Quantity * D.Price AS Amount, L.MaterialNo, L.MaterialName,"
                                     " L.MaterialModel, L.Unit FROM RepairResultDetail D"
                                     " LEFT JOIN MaterialList L ON L.AutoId = D.MaterialId WHERE 1 = 0"));
    Aq_Detail->open();
}

// Lists the bills for the dates and the bill number entered, then loads the details of the first
// one. A failure is reported here and does not reach the caller.
void TfrmAuditingList::QueryBills(int billType)
{
    // Lowered before anything else, so scrolls during the relist start no detail queries. It stays
    // down if the listing fails, and the details then stand still until a later query succeeds.
    FReady = false;
    BillType = billType;
    // Only repair result bills can be listed. Another type leaves with BillType already changed
    // and FReady down, which also stops tbResumitClick from approving the rows still shown.
    if (billType != vflow::kRepairResultType)
        return;
    try {
        vflow::ListingInput in;
        in.start = DTPStartDate->date();
        in.end = DTPEndDate->date();
        in.userId = HostUserId();
        in.billNo = edtQueryValue->text();
        const vflow::Statement s = vflow::listingQuery(*ModuleCnn, in);
        Aq_Main->relist(ModuleCnn, s.sql, s.binds);
        // Raised only after the relist has succeeded, and before the call below, which would
        // return at once without it.
        FReady = true;
        edtQueryValue->setFocus();
        // Called directly so that the details also follow when the list is empty: they are then
        // read for bill 0.
        Aq_MainAfterScroll();
    } catch (...) {
        vframe::reportException(Host, std::current_exception());
    }
}

// Brings the parts, the approval records and the flow chart in line with the current bill.
// ApproveBill calls it too, to show the state after an approval.
void TfrmAuditingList::Aq_MainAfterScroll()
{
    if (!FReady)
        return;
    // Without a current row the id is 0. The queries still run with it, so the details of the bill
    // shown before are replaced rather than left standing.
    const int id = hasRows() ? Aq_Main->value(QStringLiteral("Autoid")).toInt() : 0;
    int group = hasRows() ? Aq_Main->value(QStringLiteral("AFGroupId")).toInt() : 0;
    // The left join keeps a part whose material is no longer in MaterialList; its number and name
    // are then blank. A quantity of 3 at a price of 12.5 gives an Amount of 37.5, shown as 37.50.
    Aq_Detail->relist(ModuleCnn,
                      QStringLiteral("SELECT D.*, D.Quantity * D.Price AS Amount, L.MaterialNo, L.MaterialName,"
                                     " L.MaterialModel, L.Unit FROM RepairResultDetail D"
                                     " LEFT JOIN MaterialList L ON L.AutoId = D.MaterialId WHERE D.BillId = ?"),
                      {id});
    // Records are matched by type and bill id together, so the same id under another bill type
    // does not mix in. Rows with equal dates fall back on Autoid, which keeps their order stable,
    // and a record whose user is missing still appears without a name.
    Aq_AuditingRecord->relist(ModuleCnn,
                              QStringLiteral("SELECT R.*, U.EmployName AS Assessor FROM AuditingRecord R"
                                             " LEFT JOIN ScanUser U ON U.Autoid = R.AssessorId"
                                             " WHERE R.Typeid = ? AND R.Billid = ? ORDER BY R.AuditingDate, R.Autoid"),
                              {BillType, id});
    // A bill without an approval group has null or 0 here, and both are passed on as -1.
    if (group <= 0)
        group = -1;
    // The steps have to be loaded before the drawing, which takes everything it shows from
    // CDS_AuditingFlow.
    LoadFlowSteps(group, id, BillType);
    DrawApprovalFlow(ModuleCnn, CDS_AuditingFlow, SimpleGraph1);
}

// Replaces the rows of CDS_AuditingFlow with the steps of one bill. The approval level is taken
// from the current row of Aq_Main, not from a parameter, so groupId and billId have to belong to
// that same row.
void TfrmAuditingList::LoadFlowSteps(int groupId, int billId, int billType)
{
    const int level = hasRows() ? Aq_Main->value(QStringLiteral("AuditingLevel")).toInt() : 0;
    // Read before the old rows are removed: if this throws, the previous steps are still in place.
    const std::vector<vflow::FlowStep> steps = vflow::loadFlowSteps(*ModuleCnn, groupId, billId, billType, level);
    CDS_AuditingFlow->disableControls();
    // Empties the set record by record and keeps its field definitions, so FormShow has to declare
    // them only once.
    while (!CDS_AuditingFlow->isEmpty()) {
        CDS_AuditingFlow->first();
        CDS_AuditingFlow->deleteRecord();
    }
    // Numbers the rows anew on each load: three steps get 1, 2 and 3. These are not database keys.
    int autoid = 0;
    for (const vflow::FlowStep &s : steps) {
        CDS_AuditingFlow->append();
        auto set = [this](const char *f, const QVariant &v) { CDS_AuditingFlow->setValue(QString::fromLatin1(f), v); };
        set("Autoid", ++autoid);
        set("IsValid", false);
        set("AFGroupid", groupId);
        set("GroupName", s.groupName);
        set("GroupPriorityId", s.groupPriorityId);
        set("PriorityId", s.priorityId);
        set("AuditingWay", s.auditingWay);
        set("AssessorId", s.assessorId);
        set("Assessor", s.assessor);
        set("SignPicture", s.signPicture);
        set("GraphicClass", s.graphicClass);
        set("AssessorNums", s.assessorNums);
        // The arrays count from 0 and the field names from 1, so agentId[0] goes into Agent1Id and
        // agentId[2] into Agent3Id.
        for (int k = 0; k < 3; ++k) {
            const QString n = QString::number(k + 1);
            CDS_AuditingFlow->setValue(QStringLiteral("EnableAgent") + n, s.enableAgent[k]);
            CDS_AuditingFlow->setValue(QStringLiteral("Agent%1Id").arg(n), s.agentId[k]);
            CDS_AuditingFlow->setValue(QStringLiteral("Agent") + n, s.agent[k]);
            CDS_AuditingFlow->setValue(QStringLiteral("Agent%1SignPicture").arg(n), s.agentPicture[k]);
            CDS_AuditingFlow->setValue(QStringLiteral("Agent%1GraphicClass").arg(n), s.agentClass[k]);
        }
        set("AuditingDate", s.passed ? QVariant(s.auditingDate) : QVariant());
        set("Passed", s.passed);
        // A step that has not passed is posted with a null AuditingDate, whatever date the loaded
        // step carries.
        CDS_AuditingFlow->post();
    }
    CDS_AuditingFlow->first();
    CDS_AuditingFlow->enableControls();
}

// Turns the rows of FlowData into chart steps and draws them in Graph. It catches every exception
// itself, so a chart that cannot be drawn does not stop the caller.
void DrawApprovalFlow(vdb::Connection *connection, vds::DataSet *FlowData, vflow::SimpleGraph *Graph)
{
    Q_UNUSED(connection); // the counting query runs on the library's shared connection
    try {
        // A set that is not open gets the chart for an undefined flow, with an empty picture list.
        // An open set without rows goes on and is laid out with no steps.
        if (!FlowData->isOpen()) {
            const QList<QByteArray> noPictures;
            vflow::drawChart(Graph, vflow::undefinedFlowChart(), {}, &noPictures);
            return;
        }
        // One row is enough for the group, because LoadFlowSteps writes the same AFGroupid into
        // each of them.
        const int group = FlowData->isEmpty() ? 0 : FlowData->value(QStringLiteral("AFGroupid")).toInt();
        // The approver count is a database query, so it is skipped when there are no steps.
        const int nMax = FlowData->isEmpty() ? 0 : vflow::maxApprovers(*ModuleCnn, group);
        std::vector<vflow::ChartStep> steps;
        const int n = FlowData->fetchedCount();
        // Reads a field by row number, so the loops below need not move the current record of the
        // set.
        auto at = [FlowData](int row, const QString &field) {
            return FlowData->valueAt(row, FlowData->indexOf(field));
        };
        for (int row = 0; row < n; ++row) {
            vflow::ChartStep s;
            s.assessorNums = at(row, QStringLiteral("AssessorNums")).toInt();
            s.assessor = at(row, QStringLiteral("Assessor")).toString();
            for (int k = 0; k < 3; ++k) {
                s.enableAgent[k] = at(row, QStringLiteral("EnableAgent%1").arg(k + 1)).toBool();
                s.agentId[k] = at(row, QStringLiteral("Agent%1Id").arg(k + 1)).toInt();
                s.agent[k] = at(row, QStringLiteral("Agent%1").arg(k + 1)).toString();
            }
            s.passed = at(row, QStringLiteral("Passed")).toBool();
            s.auditingDate = at(row, QStringLiteral("AuditingDate")).toDateTime();
            steps.push_back(s);
        }
        // The same flow in the same state is not drawn again.
        QList<QByteArray> pictureSource;
        // Each row adds eight entries, class and picture bytes for the approver and for three
        // agents; three steps make 24. Because the bytes themselves are in the list, an exchanged
        // signature picture counts as a change.
        for (int row = 0; row < n; ++row)
            for (const QString &prefix :
                 {QString(), QStringLiteral("Agent1"), QStringLiteral("Agent2"), QStringLiteral("Agent3")})
                pictureSource << at(row, prefix + QStringLiteral("GraphicClass")).toString().toUtf8()
                              << at(row, prefix + QStringLiteral("SignPicture")).toByteArray();
        // The picture callback holds references to locals of this function, so drawChart may use
        // it only until it returns and must not keep it.
        vflow::drawChart(
            Graph, vflow::layoutChart(vflow::ChartVariant::AuditState, nMax, steps),
            [&](int row, int approver) {
                // Approver 0 is the step's own assessor, whose fields have no prefix; 1 to 3 are
                // the agents, so 2 reads Agent2GraphicClass and Agent2SignPicture.
                const QString prefix = approver == 0 ? QString() : QStringLiteral("Agent%1").arg(approver);
                QString error;
                const QImage image =
                    vflow::decodePicture(at(row, prefix + QStringLiteral("GraphicClass")).toString(),
                                         at(row, prefix + QStringLiteral("SignPicture")).toByteArray(), &error);
                // A picture that cannot be decoded is reported, but the drawing goes on with the
                // image that came back.
                if (!error.isEmpty())
                    vui::Messages::except(Graph, error);
                return image;
            },
            &pictureSource);
    } catch (...) {
        // This is a free function without a host window of its own, hence the null.
        vframe::reportException(nullptr, std::current_exception());
    }
}

void TfrmAuditingList::tbResumitClick()
{
    // The type is tested here because approveBill is not told it: the call passes only the bill's
    // id and level.
    if (hasRows() && BillType == vflow::kRepairResultType)
        ApproveBill();
}

// Approves the current bill for the logged-in user and reports the outcome. It reads the current
// row without a test, so the caller has to make sure there is one, as tbResumitClick does.
void TfrmAuditingList::ApproveBill()
{
    const qint64 id = Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    // The level as it was listed, not read again. If the bill has moved on since then, the answer
    // is Stale and the user is asked to query again.
    const int level = Aq_Main->value(QStringLiteral("AuditingLevel")).toInt();
    vflow::ApprovalResult r;
    try {
        r = vflow::approveBill(*ModuleCnn, id, level, HostUserId(), HostUserName());
    } catch (...) {
        vframe::reportException(Host, std::current_exception());
        // Without a result there is no outcome to judge, so the switch below must not be reached.
        return;
    }
    switch (r.outcome) {
    case vflow::ApprovalOutcome::Approved:
    case vflow::ApprovalOutcome::Final:
        // The approval records and the flow are read again before the message opens. The refused
        // outcomes below leave the window as it is.
        Aq_MainAfterScroll();
        vui::Messages::information(this, QStringLiteral("单据审核成功！"), HostMainCaption());
        return;
    case vflow::ApprovalOutcome::Stale:
        vui::Messages::stop(this, QStringLiteral("当前单据已审核或已不在您的审核步骤，请重新查询！"),
                            HostMainCaption());
        return;
    case vflow::ApprovalOutcome::NoProduct:
        vui::Messages::stop(this,
                            QStringLiteral("产品条码 ") + Aq_Main->value(QStringLiteral("Barcode")).toString() +
                                QStringLiteral(" 不存在，审核失败！"),
                            HostMainCaption());
        return;
    case vflow::ApprovalOutcome::BarcodeTaken:
        vui::Messages::stop(this, QStringLiteral("维修后条码重复！"), HostMainCaption());
        return;
    }
}

// Opens the current bill if the user may modify it.
void TfrmAuditingList::tbModify2Click()
{
    // The rights are read again on each click, so a change made while the window is open takes
    // effect here. The result stays in FBillRights and then also decides about the export.
    QueryUserRights(HostUserId(), BillType, FBillRights);
    if (vframe::isAdministratorLogin(HostUserName()))
        FBillRights = TRightFlags{true, true, true, true, true, true, true};
    if (!FBillRights.Modify) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        return;
    }
    OpenBill();
}

void TfrmAuditingList::OpenBill()
{
    // Tests the flag itself, so the rule also holds for a caller that does not come through
    // tbModify2Click.
    if (!FBillRights.Modify) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        return;
    }
    // If a bill window already exists, no second one is created and the bill selected here is not
    // loaded into it.
    if (vframe::ShowExistForm(Host, QStringLiteral("frmRepairResult")))
        return;
    // The modify button does not look for a current row, so this is the test that keeps an empty
    // list from opening a bill.
    if (!hasRows())
        return;
    const std::int32_t id = Aq_Main->value(QStringLiteral("Autoid")).toInt();
    // The entry is found by its name at run time, so the compiler cannot check it: R5EntryFn has
    // to match the signature the library exports.
    vframe::callLibraryEntry<R5EntryFn>(QStringLiteral("Morvath"), "DllRepairResultBill", Host, Host, ModuleCnn, id,
                                        true);
}

void TfrmAuditingList::tbExportClick()
{
    // Uses the rights from FormShow or from the last modify click; they are not read again here.
    // The export itself is the base window's.
    if (!FBillRights.Export) {
        vui::Messages::warning(this, kNoRights, HostMainCaption());
        return;
    }
    TfrmBaseForm::tbExportClick();
}
