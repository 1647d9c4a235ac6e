/*
 * Shows the flow groups in one grid and, for the current group, its steps in a second grid and as
 * a chart. Moving in Aq_Main calls Aq_MainAfterScroll, which reloads the steps, redraws the chart
 * and sets the buttons. The add and modify handlers fill a dialog, collect its fields with
 * groupValues or stepValues, pass them to the vflow functions and then read the tables again.
 * m_follow switches the scroll reaction off while groups are reloaded or a group dialog is open,
 * so the handler must run once afterwards. FormShow has to set the connections and the user lookup
 * before the sets are opened.
 */
#include "afmain.h"

#include "afgroup.h"
#include "auditing.h"
#include "flowedit.h"
#include "flows.h"
#include "gridcaptions.h"
#include "moduleframe.h"
#include "picture.h"
#include "projectfun.h"
#include "simplegraph.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "ui/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Columns made here are read-only, because changes go through the dialogs and not through the
// grid. The new column is returned so that the caller can add a format or hide it.
vgrid::GridColumn *column(vgrid::Grid *g, const QString &field, const QString &caption, int width, int band = 0,
                          vgrid::ColumnKind kind = vgrid::ColumnKind::Text)
{
    vgrid::GridColumn *c = g->addColumn(QStringLiteral("col_") + field, field, caption, width, band);
    c->setReadOnly(true);
    c->setKind(kind);
    return c;
}

void greenLines(vgrid::Grid *g)
{
    g->setEditable(false);
    g->setRowHeight(30);
    g->setStyleSheet(QStringLiteral("QTableView { gridline-color: #008000; }"));
}

// Picture columns show whether a signature is stored.
void pictureColumn(vgrid::Grid *g, const QString &field, int band)
{
    column(g, field, QStringLiteral("签名图片"), 70, band)->setDisplayText([](const QVariant &v) {
        return v.toByteArray().isEmpty() ? QString() : QStringLiteral("（签名）");
    });
}

// Meant for an accepted dialog: FormCloseQuery has by then rebuilt ForBillText and refused an
// empty priority, which toInt would turn into 0. The end date is passed on even when setPeriod is
// false.
vflow::GroupValues groupValues(const TfrmAFGroup &d)
{
    vflow::GroupValues v;
    v.priorityId = d.cmbPriorityId->currentText().trimmed().toInt();
    v.isValid = d.chkIsValid->isChecked();
    v.groupName = d.edtGroupName->text().trimmed();
    v.startDate = d.DTPStartDate->date();
    v.setPeriod = d.chkSetPeriod->isChecked();
    v.endDate = d.DTPEndDate->date();
    v.forBillList = d.ForBillText;
    v.memo = d.edtMemo->text().trimmed();
    // The user and time are taken at the moment of saving, so modifying a group stamps it anew
    // just as adding one does.
    v.operatorName = HostUserName();
    v.operateDate = QDateTime::currentDateTime();
    return v;
}

// Collects the assessor and the three agents of an accepted step dialog. Ids come from the Sel
// fields, not from the name edits, whose text is not read here.
vflow::StepValues stepValues(const TfrmFlowEdit &d)
{
    vflow::StepValues v;
    v.priorityId = d.cmbPriorityId->currentText().trimmed().toInt();
    v.assessorId = d.SelAssessorId;
    v.signPicture.bytes = vflow::encodeSignature(d.Image_Photo1->picture());
    const int ids[] = {d.SelAgent1Id, d.SelAgent2Id, d.SelAgent3Id};
    const QCheckBox *boxes[] = {d.chkEnableAgent1, d.chkEnableAgent2, d.chkEnableAgent3};
    // The image names run one ahead of the agents: Image_Photo1 belongs to the assessor, so k = 0
    // pairs SelAgent1Id and chkEnableAgent1 with Image_Agent2Photo. The three arrays must keep the
    // same order.
    const SignatureImage *images[] = {d.Image_Agent2Photo, d.Image_Agent3Photo, d.Image_Agent4Photo};
    for (int k = 0; k < 3; ++k) {
        v.agentId[k] = ids[k];
        v.enableAgent[k] = boxes[k]->isChecked();
        v.agentPicture[k].bytes = vflow::encodeSignature(images[k]->picture());
    }
    v.memo = d.edtMemo->text().trimmed();
    return v;
}

} // namespace

// Builds both grids and the chart without opening a data set. Aq_Main comes from the base form,
// while the step set is created here; both get their connection in FormShow.
TfrmAFMain::TfrmAFMain(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmAFMain"));
    setWindowTitle(QStringLiteral("单据审批流程"));
    tbReserve1->setText(QStringLiteral("添加组"));
    tbReserve2->setText(QStringLiteral("删除组"));
    tbReserve3->setText(QStringLiteral("修改组"));
    // The group buttons have no function key, so Tab reaches them and Enter or Space presses them.
    for (QToolButton *b : {tbReserve1, tbReserve2, tbReserve3}) {
        b->show();
        b->setFocusPolicy(Qt::TabFocus);
    }
    tbAdd2->setText(QStringLiteral("添加审批"));
    tbDelete2->setText(QStringLiteral("删除审批"));
    tbModify2->setText(QStringLiteral("修改审批"));
    for (QToolButton *b : {tbSave, tbCancel, tbResumit, tbImport})
        b->hide();
    connect(tbReserve1, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbReserve1Click(); }); });
    connect(tbReserve2, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbReserve2Click(); }); });
    connect(tbReserve3, &QToolButton::clicked, this, [this] { vds::runGuarded(this, [this] { tbReserve3Click(); }); });

    auto *split = new QSplitter(Qt::Vertical, clientArea());
    clientLayout()->addWidget(split);
    DBGrid_AFGroup = new vgrid::Grid(split);
    DBGrid_AFGroup->setObjectName(QStringLiteral("DBGrid_AFGroup"));
    greenLines(DBGrid_AFGroup);
    column(DBGrid_AFGroup, QStringLiteral("PriorityId"), QStringLiteral("优先级"), 60);
    column(DBGrid_AFGroup, QStringLiteral("IsValid"), QStringLiteral("有效"), 50, 0, vgrid::ColumnKind::Check);
    column(DBGrid_AFGroup, QStringLiteral("GroupName"), QStringLiteral("流程名称"), 160);
    column(DBGrid_AFGroup, QStringLiteral("StartDate"), QStringLiteral("开始日期"), 90)
        ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    column(DBGrid_AFGroup, QStringLiteral("SetPeriod"), QStringLiteral("设置结束日期"), 90, 0,
           vgrid::ColumnKind::Check);
    column(DBGrid_AFGroup, QStringLiteral("EndDate"), QStringLiteral("结束日期"), 90)
        ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    column(DBGrid_AFGroup, QStringLiteral("Memo"), QStringLiteral("备注"), 150);
    column(DBGrid_AFGroup, QStringLiteral("Operator"), QStringLiteral("操作员"), 80);
    column(DBGrid_AFGroup, QStringLiteral("OperateDate"), QStringLiteral("操作日期"), 140);
    DBGrid_AFGroup->setDataSet(Aq_Main);
    vflow::showColumnCaptions(Aq_Main, DBGrid_AFGroup);

    PageControl1 = new QTabWidget(split);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    tsFlowRecord = new QWidget;
    tsFlowRecord->setObjectName(QStringLiteral("tsFlowRecord"));
    tsFlowChart = new QWidget;
    tsFlowChart->setObjectName(QStringLiteral("tsFlowChart"));
    PageControl1->addTab(tsFlowRecord, QStringLiteral("审批流程"));
    PageControl1->addTab(tsFlowChart, QStringLiteral("审批流程图"));

    Aq_AuditingFlow = new vds::DataSet(this);
    Aq_AuditingFlow->setObjectName(QStringLiteral("Aq_AuditingFlow"));
    DBGrid_Kestrin = new vgrid::Grid(tsFlowRecord);
    DBGrid_Kestrin->setObjectName(QStringLiteral("DBGrid_Kestrin"));
    greenLines(DBGrid_Kestrin);
    const int b0 = DBGrid_Kestrin->addBand(QStringLiteral("审核员"));
    column(DBGrid_Kestrin, QStringLiteral("PriorityId"), QStringLiteral("审核顺序"), 60, b0);
    column(DBGrid_Kestrin, QStringLiteral("Assessor"), QStringLiteral("审核员"), 80, b0);
    pictureColumn(DBGrid_Kestrin, QStringLiteral("SignPicture"), b0);
    // The picture type belongs to the signature bytes and is needed to decode them, but tells the
    // user nothing, so its column is hidden.
    column(DBGrid_Kestrin, QStringLiteral("GraphicClass"), QStringLiteral("图片类型"), 60, b0)->setVisible(false);
    // Each agent gets a band with the same four columns. For k = 1 the fields are EnableAgent1,
    // Agent1, Agent1SignPicture and Agent1GraphicClass; Agent1 is a lookup field that FormShow
    // adds.
    for (int k = 1; k <= 3; ++k) {
        const int b = DBGrid_Kestrin->addBand(QStringLiteral("职务代理人%1").arg(k));
        column(DBGrid_Kestrin, QStringLiteral("EnableAgent%1").arg(k), QStringLiteral("启用"), 40, b,
               vgrid::ColumnKind::Check);
        column(DBGrid_Kestrin, QStringLiteral("Agent%1").arg(k), QStringLiteral("姓名"), 80, b);
        pictureColumn(DBGrid_Kestrin, QStringLiteral("Agent%1SignPicture").arg(k), b);
        column(DBGrid_Kestrin, QStringLiteral("Agent%1GraphicClass").arg(k), QStringLiteral("图片类型"), 60, b)
            ->setVisible(false);
    }
    const int b4 = DBGrid_Kestrin->addBand(QString());
    column(DBGrid_Kestrin, QStringLiteral("Memo"), QStringLiteral("备注"), 150, b4);
    DBGrid_Kestrin->setDataSet(Aq_AuditingFlow);
    vflow::showColumnCaptions(Aq_AuditingFlow, DBGrid_Kestrin);
    auto *rl = new QVBoxLayout(tsFlowRecord);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(DBGrid_Kestrin);

    ScrollBox1 = new QWidget(tsFlowChart);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    SimpleGraph1 = new vflow::SimpleGraph(ScrollBox1);
    SimpleGraph1->setObjectName(QStringLiteral("SimpleGraph1"));
    auto *sl = new QVBoxLayout(ScrollBox1);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(SimpleGraph1);
    auto *cl = new QVBoxLayout(tsFlowChart);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(ScrollBox1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    // From here on, each move to another group goes through Aq_MainAfterScroll, which m_follow can
    // silence.
    Aq_Main->afterScroll = [this](vds::DataSet &) { Aq_MainAfterScroll(); };
    // The scroll handler returns before updateButtons while m_follow is off, so the buttons also
    // listen to resets of the two sets.
    connect(Aq_Main, &vds::DataSet::dataReset, this, [this] { updateButtons(); });
    connect(Aq_AuditingFlow, &vds::DataSet::dataReset, this, [this] { updateButtons(); });
    // A double click stands for the modify button, so it obeys the button's state; otherwise it
    // would still work where the button is disabled or hidden.
    connect(DBGrid_AFGroup, &vgrid::Grid::cellDoubleClicked, this, [this] {
        vds::runGuarded(this, [this] {
            if (tbReserve3->isEnabled() && tbReserve3->isVisible())
                tbReserve3Click();
        });
    });
    connect(DBGrid_Kestrin, &vgrid::Grid::cellDoubleClicked, this, [this] {
        vds::runGuarded(this, [this] {
            if (tbModify2->isEnabled() && tbModify2->isVisible())
                tbModify2Click();
        });
    });
    updateButtons();
}

bool TfrmAFMain::FormKeyDown(QKeyEvent *event)
{
    // Enter on a focused group button presses it instead of moving the focus on, as the window does elsewhere.
    const bool enter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // The keypad flag is masked out, so Enter on the number pad counts too, while Ctrl+Enter or
    // Shift+Enter goes on to the base form.
    if (enter)
        for (QToolButton *b : {tbReserve1, tbReserve2, tbReserve3})
            if (QApplication::focusWidget() == b) {
                // Returning true right after the click keeps the same key press from reaching the
                // base handler as well.
                clickIfActive(b);
                return true;
            }
    return TfrmBaseForm::FormKeyDown(event);
}

// Gives 0 when the list is closed or empty; the handlers take 0 or less as "no group" and do
// nothing.
int TfrmAFMain::currentGroup() const
{
    return Aq_Main->isOpen() && !Aq_Main->isEmpty() ? Aq_Main->value(QStringLiteral("Autoid")).toInt() : 0;
}

// Delete and modify need a current row, so they follow whether their set is open and has rows. The
// add buttons are left alone: a first group needs no row, and tbAdd2Click itself returns when
// there is no group.
void TfrmAFMain::updateButtons()
{
    const bool groups = Aq_Main->isOpen() && !Aq_Main->isEmpty();
    tbReserve2->setEnabled(groups);
    tbReserve3->setEnabled(groups);
    const bool steps = Aq_AuditingFlow->isOpen() && !Aq_AuditingFlow->isEmpty();
    tbDelete2->setEnabled(steps);
    tbModify2->setEnabled(steps);
}

void TfrmAFMain::FormShow()
{
    TfrmBaseForm::FormShow();
    PageControl1->setCurrentWidget(tsFlowRecord);
    Aq_Main->setConnection(ModuleCnn);
    Aq_AuditingFlow->setConnection(ModuleCnn);
    // The users and the groups build the window: a failure reaches the base window's show, which says so once and
    // closes the window rather than leave it half-built.
    Aq_User = vds::LookupList::load(*ModuleCnn, QStringLiteral("Select Autoid,EmployName,LoginId from ScanUser"),
                                    QStringLiteral("Autoid"));
    // The lookup fields are added while the step set is closed, before openSteps opens it for the
    // first time. They turn stored ids into names through Aq_User: AssessorId gives Assessor,
    // Agent1Id gives Agent1, and so on.
    Aq_AuditingFlow->close();
    Aq_AuditingFlow->addLookupField(QStringLiteral("Assessor"), QStringLiteral("AssessorId"), Aq_User,
                                    QStringLiteral("EmployName"));
    for (int k = 1; k <= 3; ++k)
        Aq_AuditingFlow->addLookupField(QStringLiteral("Agent%1").arg(k), QStringLiteral("Agent%1Id").arg(k), Aq_User,
                                        QStringLiteral("EmployName"));
    // The groups are loaded with the scroll reaction off, then one explicit call loads the steps
    // and the chart for the row the list ended on. Otherwise opening the list could load them more
    // than once.
    reopenGroups(0);
    m_follow = true;
    Aq_MainAfterScroll();
}

// Rereads the group list and, for a selectId above 0, goes back to that group. The caller must run
// Aq_MainAfterScroll afterwards, since steps and chart still belong to the earlier row.
void TfrmAFMain::reopenGroups(int selectId)
{
    // The old value comes back on each way out, also on an exception. Called from a handler that
    // has already switched m_follow off, it therefore stays off until that handler's own block
    // ends.
    QScopedValueRollback<bool> quiet(m_follow, false);
    Aq_Main->close();
    Aq_Main->setSql(QStringLiteral("Select * from AFGroup Order by PriorityId"));
    Aq_Main->open();
    if (selectId > 0)
        Aq_Main->locate(QStringLiteral("Autoid"), selectId);
}

// Brings steps, chart and buttons in line with the current group. With no group the id is 0, which
// gives an empty step list and an empty chart.
void TfrmAFMain::Aq_MainAfterScroll()
{
    if (!m_follow)
        return;
    // Failures are reported here and don't travel on into the data set that called the handler. If
    // openSteps throws, the chart is not redrawn, but the buttons are still updated from the state
    // that is left.
    try {
        const int g = currentGroup();
        openSteps(g);
        DrawFlowChart(g);
    } catch (...) {
        vframe::reportException(Host, std::current_exception());
    }
    updateButtons();
}

void TfrmAFMain::openSteps(int groupId)
{
    // Without a group the list is open and empty, so its headers still read as captions.
    const int at = Aq_AuditingFlow->isOpen() ? Aq_AuditingFlow->value(QStringLiteral("Autoid")).toInt() : 0;
    Aq_AuditingFlow->close();
    // In step order, so the list reads as the flow runs.
    Aq_AuditingFlow->setSql(
        QStringLiteral("SELECT * FROM AuditingFlow WHERE AFGroupid = ? ORDER BY PriorityId, Autoid"), {groupId});
    Aq_AuditingFlow->open();
    // at is the step that was current before the close, so a reload of the same group returns to
    // it. It is 0 when the set was closed, and then no search is made.
    if (at > 0)
        Aq_AuditingFlow->locate(QStringLiteral("Autoid"), at);
}

void TfrmAFMain::DrawFlowChart(int groupId)
{
    // A drawing never starts inside another one.
    if (m_drawing)
        return;
    // The flag is cleared on each exit, also when loading or drawing throws; left set, it would
    // stop later drawings.
    QScopedValueRollback<bool> drawing(m_drawing, true);
    // An empty layout is drawn instead of returning at once, so that the chart of the previous
    // group does not stay on screen.
    if (groupId <= 0) {
        vflow::drawChart(SimpleGraph1, vflow::layoutChart(vflow::ChartVariant::Plain, 0, {}), {});
        return;
    }
    // One read of the steps with their pictures; the nodes draw from it.
    const int nMax = vflow::maxApprovers(*ModuleCnn, groupId);
    const std::vector<vflow::FlowStep> steps = vflow::loadFlowSteps(*ModuleCnn, groupId, 0, 0, 0);
    std::vector<vflow::ChartStep> chart;
    // The layout gets names, ids and enabled flags only. The pictures stay in steps, and the
    // callback below fetches them by step index, so chart and steps must keep the same order.
    for (const vflow::FlowStep &s : steps) {
        vflow::ChartStep c;
        c.assessor = s.assessor;
        c.assessorNums = s.assessorNums;
        for (int k = 0; k < 3; ++k) {
            c.enableAgent[k] = s.enableAgent[k];
            c.agentId[k] = s.agentId[k];
            c.agent[k] = s.agent[k];
        }
        chart.push_back(c);
    }
    // The callback holds steps by reference, so it may be used only while this call runs. Approver
    // 0 is the assessor and 1 to 3 are the agents, hence approver - 1: approver 2 reads
    // agentPicture[1].
    vflow::drawChart(SimpleGraph1, vflow::layoutChart(vflow::ChartVariant::Plain, nMax, chart),
                     [this, &steps](int step, int approver) {
                         const vflow::FlowStep &s = steps[std::size_t(step)];
                         QString error;
                         const QImage image = approver == 0
                                                  ? vflow::decodePicture(s.graphicClass, s.signPicture, &error)
                                                  : vflow::decodePicture(s.agentClass[approver - 1],
                                                                         s.agentPicture[approver - 1], &error);
                         // A picture that fails to decode is reported and the drawing goes on with
                         // the image decodePicture returned.
                         if (!error.isEmpty())
                             vui::Messages::except(this, error);
                         return image;
                     });
}

// Adds a group and makes it the current one. The same max goes to the dialog and to addGroup, so
// the position chosen and the one written rest on one count: a max of 3 offers positions 1 to 4.
void TfrmAFMain::tbReserve1Click()
{
    int id = 0;
    {
        QScopedValueRollback<bool> quiet(m_follow, false);
        const int max = vflow::MaxGroupPriority(*ModuleCnn, Aq_Main->fetchedCount());
        TfrmAFGroup dialog(this);
        dialog.EditMode = false;
        dialog.PriorityCount = max;
        // Cancelling leaves the list as it was, so steps and chart still fit the current row and
        // need no reload.
        if (dialog.exec() != QDialog::Accepted)
            return;
        id = vflow::addGroup(*ModuleCnn, groupValues(dialog), max);
        reopenGroups(id);
    }
    // This call stands outside the block on purpose: inside it m_follow is still false and the
    // handler would return at once.
    Aq_MainAfterScroll();
}

// Edits the current group. Its id and position are read before the dialog opens; modifyGroup gets
// the old position next to the new values, and the id is used to find the row again after the
// reload.
void TfrmAFMain::tbReserve3Click()
{
    const int id = currentGroup();
    if (id <= 0)
        return;
    {
        QScopedValueRollback<bool> quiet(m_follow, false);
        const int old = Aq_Main->value(QStringLiteral("PriorityId")).toInt();
        TfrmAFGroup dialog(this);
        dialog.EditMode = true;
        dialog.PriorityCount = vflow::MaxGroupPriority(*ModuleCnn, Aq_Main->fetchedCount());
        dialog.CurrentPriority = old;
        // Must be set before exec, because FormShow ticks the bill rows from it when the dialog
        // appears. With "[100]" only the first row starts ticked.
        dialog.ForBillText = Aq_Main->value(QStringLiteral("ForBillList")).toString();
        dialog.edtGroupName->setText(Aq_Main->value(QStringLiteral("GroupName")).toString());
        dialog.edtMemo->setText(Aq_Main->value(QStringLiteral("Memo")).toString());
        // The start date goes in first. If the end were set while the start still held a later
        // date, DTPDateChange would replace the stored end.
        dialog.DTPStartDate->setDate(vdb::Connection::toDateTime(Aq_Main->value(QStringLiteral("StartDate"))).date());
        dialog.DTPEndDate->setDate(vdb::Connection::toDateTime(Aq_Main->value(QStringLiteral("EndDate"))).date());
        dialog.chkSetPeriod->setChecked(Aq_Main->value(QStringLiteral("SetPeriod")).toInt() == 1);
        dialog.chkIsValid->setChecked(Aq_Main->value(QStringLiteral("IsValid")).toInt() == 1);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // A false result means the group is no longer there. The reload follows in either case, so
        // the vanished row leaves the list.
        if (!vflow::modifyGroup(*ModuleCnn, id, groupValues(dialog), old))
            vui::Messages::stop(this, QStringLiteral("当前记录已被其他用户删除！"), HostMainCaption());
        reopenGroups(id);
    }
    Aq_MainAfterScroll();
}

// Deletes the current group after a confirmation. A refusal comes back as a value with its text
// and an error as an exception; both leave the list, steps and chart untouched.
void TfrmAFMain::tbReserve2Click()
{
    const int id = currentGroup();
    if (id <= 0)
        return;
    if (!vui::Messages::ask(this, QStringLiteral("真的要删除选择流程吗？"), HostMainCaption()))
        return;
    std::optional<vflow::Refusal> refused;
    try {
        refused = vflow::deleteGroup(*ModuleCnn, id);
    } catch (...) {
        vframe::reportException(Host, std::current_exception());
        return;
    }
    if (refused) {
        vui::Messages::stop(this, refused->text, HostMainCaption());
        return;
    }
    // The deleted id can't be found again, so no row is asked for, and the steps and chart then
    // follow whichever group is current.
    reopenGroups(0);
    m_follow = true;
    Aq_MainAfterScroll();
}

// Adds a step to the current group. Unlike the groups, the step set has no scroll handler assigned
// here, so the list, the chart and the buttons are refreshed by hand.
void TfrmAFMain::tbAdd2Click()
{
    const int g = currentGroup();
    if (g <= 0)
        return;
    const int max =
        vflow::MaxStepPriority(*ModuleCnn, g, Aq_AuditingFlow->isOpen() ? Aq_AuditingFlow->fetchedCount() : 0);
    TfrmFlowEdit dialog(this);
    dialog.EditMode = false;
    dialog.PriorityCount = max;
    if (dialog.exec() != QDialog::Accepted)
        return;
    int id = 0;
    // On success id holds the new step's Autoid; on refusal nothing is reloaded.
    if (const auto refused = vflow::addStep(*ModuleCnn, g, stepValues(dialog), max, &id)) {
        vui::Messages::stop(this, refused->text, HostMainCaption());
        return;
    }
    openSteps(g);
    // openSteps goes back to the step that was current before, so the new one has to be located
    // after it.
    Aq_AuditingFlow->locate(QStringLiteral("Autoid"), id);
    DrawFlowChart(g);
    updateButtons();
}

// Copies the current step into the dialog and writes it back when accepted. The step id is read up
// front, since the list is closed and opened again at the end.
void TfrmAFMain::tbModify2Click()
{
    if (!Aq_AuditingFlow->isOpen() || Aq_AuditingFlow->isEmpty())
        return;
    const int g = currentGroup();
    const int stepId = Aq_AuditingFlow->value(QStringLiteral("Autoid")).toInt();
    TfrmFlowEdit dialog(this);
    dialog.EditMode = true;
    dialog.PriorityCount = vflow::MaxStepPriority(*ModuleCnn, g, Aq_AuditingFlow->fetchedCount());
    dialog.CurrentPriority = Aq_AuditingFlow->value(QStringLiteral("PriorityId")).toInt();
    // The ids are handed over as well as the names, because stepValues saves the ids; an approver
    // the user doesn't touch keeps the stored one.
    dialog.SelAssessorId = Aq_AuditingFlow->value(QStringLiteral("AssessorId")).toInt();
    dialog.SelAgent1Id = Aq_AuditingFlow->value(QStringLiteral("Agent1Id")).toInt();
    dialog.SelAgent2Id = Aq_AuditingFlow->value(QStringLiteral("Agent2Id")).toInt();
    dialog.SelAgent3Id = Aq_AuditingFlow->value(QStringLiteral("Agent3Id")).toInt();
    dialog.edtAssessor->setText(Aq_AuditingFlow->value(QStringLiteral("Assessor")).toString().trimmed());
    const QStringList blobs{QStringLiteral("SignPicture"), QStringLiteral("Agent1SignPicture"),
                            QStringLiteral("Agent2SignPicture"), QStringLiteral("Agent3SignPicture")};
    const QStringList classes{QStringLiteral("GraphicClass"), QStringLiteral("Agent1GraphicClass"),
                              QStringLiteral("Agent2GraphicClass"), QStringLiteral("Agent3GraphicClass")};
    SignatureImage *images[] = {dialog.Image_Photo1, dialog.Image_Agent2Photo, dialog.Image_Agent3Photo,
                                dialog.Image_Agent4Photo};
    // Index 0 is the assessor and 1 to 3 are the agents, in all three lists. A picture that can't
    // be loaded is reported, and the dialog still opens with the rest of the step.
    for (int i = 0; i < 4; ++i) {
        QImage picture;
        QString error;
        if (!vflow::LoadBlobPicture(*Aq_AuditingFlow, blobs[i], classes[i], picture, &error))
            vui::Messages::except(this, error);
        images[i]->setPicture(picture);
    }
    QLineEdit *agents[] = {dialog.edtAgent1, dialog.edtAgent2, dialog.edtAgent3};
    QCheckBox *boxes[] = {dialog.chkEnableAgent1, dialog.chkEnableAgent2, dialog.chkEnableAgent3};
    for (int k = 0; k < 3; ++k) {
        agents[k]->setText(Aq_AuditingFlow->value(QStringLiteral("Agent%1").arg(k + 1)).toString().trimmed());
        boxes[k]->setChecked(Aq_AuditingFlow->value(QStringLiteral("EnableAgent%1").arg(k + 1)).toInt() == 1);
    }
    dialog.edtMemo->setText(Aq_AuditingFlow->value(QStringLiteral("Memo")).toString().trimmed());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // There is no return after a refusal, unlike when adding or deleting: the steps are read again
    // either way, so the list shows what is stored now.
    if (const auto refused = vflow::modifyStep(*ModuleCnn, stepId, stepValues(dialog)))
        vui::Messages::stop(this, refused->text, HostMainCaption());
    openSteps(g);
    DrawFlowChart(g);
    updateButtons();
}

// Deletes the current step after a confirmation. A refusal shows its text and leaves list and
// chart as they are.
void TfrmAFMain::tbDelete2Click()
{
    if (!Aq_AuditingFlow->isOpen() || Aq_AuditingFlow->isEmpty())
        return;
    if (!vui::Messages::ask(this, QStringLiteral("真的要删除当前记录吗？"), HostMainCaption()))
        return;
    const int g = currentGroup();
    if (const auto refused = vflow::deleteStep(*ModuleCnn, Aq_AuditingFlow->value(QStringLiteral("Autoid")).toInt())) {
        vui::Messages::stop(this, refused->text, HostMainCaption());
        return;
    }
    // The list is read again before the buttons are set, so deleting the last step of a group
    // leaves delete and modify disabled.
    openSteps(g);
    DrawFlowChart(g);
    updateButtons();
}
