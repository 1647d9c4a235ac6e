/*
 * Builds the flow group dialog and checks its input before it may close. A caller sets EditMode,
 * the priority numbers and ForBillText before running it, because the first show event calls
 * FormShow, which turns them into the tick list and the priority choices. The ticks live in
 * CDS_ForBill, which the grid edits and the popup menu changes through walkRows. Saving goes
 * through accept to FormCloseQuery, which turns the ticks back into ForBillText, so that string is
 * the user's choice only once the dialog has been accepted.
 */
#include "afgroup.h"

#include "gridcaptions.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "grid/colors.h"
#include "grid/grid.h"
#include "ui/billpanels.h"
#include "ui/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

} // namespace

QLabel *fieldLabel(const QString &text, QWidget *parent, bool required)
{
    auto *l = new QLabel(text, parent);
    if (required)
        l->setStyleSheet(QStringLiteral("color: red"));
    return l;
}

// With a count of 3, adding offers "1".."4" and selects "4", while editing position 2 offers
// "1".."3" and selects index 1. A current position of 0, or one beyond the list, leaves nothing
// selected, which FormCloseQuery then refuses as an empty priority.
void fillPriorityList(QComboBox *box, bool editMode, int priorityCount, int currentPriority)
{
    box->clear();
    const int n = editMode ? priorityCount : priorityCount + 1;
    for (int i = 1; i <= n; ++i)
        box->addItem(QString::number(i));
    if (editMode)
        box->setCurrentIndex(currentPriority > 0 ? box->findText(QString::number(currentPriority)) : -1);
    else
        box->setCurrentIndex(n - 1);
}

TfrmAFGroup::TfrmAFGroup(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAFGroup"));
    setWindowTitle(QStringLiteral("流程组编辑"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(537, 453);
    auto *top = new QGridLayout;
    edtGroupName = new QLineEdit(this);
    edtGroupName->setObjectName(QStringLiteral("edtGroupName"));
    cmbPriorityId = new QComboBox(this);
    cmbPriorityId->setObjectName(QStringLiteral("cmbPriorityId"));
    edtMemo = new QLineEdit(this);
    edtMemo->setObjectName(QStringLiteral("edtMemo"));
    top->addWidget(fieldLabel(QStringLiteral("流程组名称 *"), this, true), 0, 0);
    top->addWidget(edtGroupName, 0, 1);
    top->addWidget(fieldLabel(QStringLiteral("优先级 *"), this, true), 0, 2);
    top->addWidget(cmbPriorityId, 0, 3);
    top->addWidget(fieldLabel(QStringLiteral("备注"), this), 1, 0);
    top->addWidget(edtMemo, 1, 1, 1, 3);

    auto *period = new QGroupBox(QStringLiteral("有效期"), this);
    auto *pl = new QHBoxLayout(period);
    DTPStartDate = namedDateEdit(period, QStringLiteral("DTPStartDate"));
    DTPEndDate = namedDateEdit(period, QStringLiteral("DTPEndDate"));
    // Both edits exist before either is connected, because DTPDateChange reads the two of them
    // whichever one changed.
    for (QDateEdit *d : {DTPStartDate, DTPEndDate}) {
        connect(d, &QDateEdit::dateChanged, this, [this] { DTPDateChange(); });
    }
    chkSetPeriod = new QCheckBox(QStringLiteral("设置结束日期"), period);
    chkSetPeriod->setObjectName(QStringLiteral("chkSetPeriod"));
    pl->addWidget(fieldLabel(QStringLiteral("开始日期"), period));
    pl->addWidget(DTPStartDate);
    pl->addWidget(chkSetPeriod);
    pl->addWidget(DTPEndDate);

    auto *bills = new QGroupBox(QStringLiteral("请选择适用单据"), this);
    auto *bl = new QVBoxLayout(bills);
    CDS_ForBill = new vds::DataSet(this);
    CDS_ForBill->setObjectName(QStringLiteral("CDS_ForBill"));
    dxDBGrid1 = new vgrid::Grid(bills);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->addColumn(QStringLiteral("col_Selected"), QStringLiteral("Selected"), QStringLiteral("选择"), 60)
        ->setKind(vgrid::ColumnKind::Check);
    // The bill name is locked so that its text can't drift from the row's Moduleid, which is what
    // gets saved.
    dxDBGrid1->addColumn(QStringLiteral("col_BillName"), QStringLiteral("BillName"), QStringLiteral("单据类型"), 380)
        ->setReadOnly(true);
    dxDBGrid1->setSelectionColors(vgrid::fromWinColor(0x00FF00), vgrid::fromWinColor(0xFF0000));
    dxDBGrid1->setDataSet(CDS_ForBill);
    vflow::showColumnCaptions(CDS_ForBill, dxDBGrid1);
    PMBillSelect = new QMenu(this);
    PMBillSelect->setObjectName(QStringLiteral("PMBillSelect"));
    // The connected lambda copies the handler pointer, since item and its parameters are gone by
    // the time a menu entry is clicked.
    auto item = [this](const char *name, const QString &caption, void (TfrmAFGroup::*handler)()) {
        QAction *a = PMBillSelect->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { vds::runGuarded(this, [&] { (this->*handler)(); }); });
    };
    item("PMSelectAll", QStringLiteral("全选"), &TfrmAFGroup::PMSelectAllClick);
    item("PMClear", QStringLiteral("全不选"), &TfrmAFGroup::PMClearClick);
    item("PMInvertSelect", QStringLiteral("反选"), &TfrmAFGroup::PMInvertSelectClick);
    dxDBGrid1->setPopupMenu(PMBillSelect);
    bl->addWidget(dxDBGrid1);

    chkIsValid = new QCheckBox(QStringLiteral("启用本流程组"), this);
    chkIsValid->setObjectName(QStringLiteral("chkIsValid"));
    // A new group starts enabled; for an existing one the caller overwrites this before running
    // the dialog.
    chkIsValid->setChecked(true);
    BtnSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnSave->setDefault(true);
    // accept is virtual, so this connection reaches TfrmAFGroup::accept and its checks although it
    // names the base class.
    connect(BtnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkIsValid);
    buttons->addStretch();
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(period);
    layout->addWidget(bills, 1);
    layout->addLayout(buttons);
}

// Qt also sends a show event when a minimised window is restored. m_shown limits FormShow to the
// first one, since a second run would rebuild the rows from ForBillText and drop the ticks made
// meanwhile.
void TfrmAFGroup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        vds::runGuarded(this, [this] { FormShow(); });
    }
}

void TfrmAFGroup::FormShow()
{
    // When editing, the caller has already put in the stored dates, and they must survive this
    // step.
    if (!EditMode) {
        DTPStartDate->setDate(QDate::currentDate());
        DTPEndDate->setDate(QDate::currentDate());
    }
    // The fields are declared while the set is closed; createDataSet then builds the set from
    // them, ready for the rows.
    CDS_ForBill->close();
    CDS_ForBill->addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
    CDS_ForBill->addField(QStringLiteral("Selected"), vds::FieldType::Boolean);
    CDS_ForBill->addField(QStringLiteral("Moduleid"), vds::FieldType::Integer);
    CDS_ForBill->addField(QStringLiteral("BillName"), vds::FieldType::String, 30);
    CDS_ForBill->createDataSet();
    const QList<QPair<int, QString>> kinds{{100, QStringLiteral("维修申请单")}, {101, QStringLiteral("维修结果单")}};
    int autoid = 0;
    for (const auto &k : kinds) {
        CDS_ForBill->append();
        CDS_ForBill->setValue(QStringLiteral("Autoid"), ++autoid);
        // The brackets make the match exact: with ForBillText "[101]" the search for "[100]" fails
        // and the one for "[101]" succeeds. Without them a short code could match inside a longer
        // one.
        CDS_ForBill->setValue(QStringLiteral("Selected"), ForBillText.contains(QStringLiteral("[%1]").arg(k.first)));
        CDS_ForBill->setValue(QStringLiteral("Moduleid"), k.first);
        CDS_ForBill->setValue(QStringLiteral("BillName"), k.second);
        CDS_ForBill->post();
    }
    CDS_ForBill->first();
    // This can't be done in the constructor, because the caller sets EditMode and both numbers
    // after construction.
    fillPriorityList(cmbPriorityId, EditMode, PriorityCount, CurrentPriority);
    edtGroupName->setFocus();
}

// Raises the end date to the start date when the start is later: start 10 May and end 5 May give
// end 10 May, whichever of the two was changed. Setting the end fires dateChanged again, but the
// dates are equal by then, so the nested call does nothing.
void TfrmAFGroup::DTPDateChange()
{
    if (DTPStartDate->date() > DTPEndDate->date())
        DTPEndDate->setDate(DTPStartDate->date());
}

// Runs perRow on each bill row in edit mode, posts it and returns to the row that was current.
// perRow should set values and leave the cursor alone, as the loop itself moves it.
void TfrmAFGroup::walkRows(const std::function<void()> &perRow)
{
    dxDBGrid1->commitEditor();
    CDS_ForBill->checkBrowseMode();
    const int at = CDS_ForBill->recNo();
    // The grid is detached while the cursor runs through the rows. moveTo comes before the
    // controls are enabled again, so the grid wakes up on the user's own row.
    CDS_ForBill->disableControls();
    for (CDS_ForBill->first(); !CDS_ForBill->eof(); CDS_ForBill->next()) {
        CDS_ForBill->edit();
        perRow();
        CDS_ForBill->post();
    }
    CDS_ForBill->moveTo(at);
    CDS_ForBill->enableControls();
}

void TfrmAFGroup::PMSelectAllClick()
{
    walkRows([this] { CDS_ForBill->setValue(QStringLiteral("Selected"), true); });
}

void TfrmAFGroup::PMClearClick()
{
    walkRows([this] { CDS_ForBill->setValue(QStringLiteral("Selected"), false); });
}

void TfrmAFGroup::PMInvertSelectClick()
{
    walkRows([this] {
        CDS_ForBill->setValue(QStringLiteral("Selected"), !CDS_ForBill->value(QStringLiteral("Selected")).toBool());
    });
}

// The checks stop at the first failure. ForBillText is rewritten only after name, priority and
// dates have passed.
bool TfrmAFGroup::FormCloseQuery()
{
    if (edtGroupName->text().trimmed().isEmpty()) {
        vui::Messages::stop(this, QStringLiteral("流程组名称不能为空！"), QStringLiteral("提示"));
        return false;
    }
    if (cmbPriorityId->currentText().trimmed().isEmpty()) {
        vui::Messages::stop(this, QStringLiteral("优先级不能为空！"), HostMainCaption());
        cmbPriorityId->setFocus();
        return false;
    }
    // Compared even when chkSetPeriod is off, because the caller reads both dates either way.
    if (DTPEndDate->date() < DTPStartDate->date()) {
        vui::Messages::stop(this, QStringLiteral("开始日期不能大于结束日期！"), QStringLiteral("提示"));
        return false;
    }
    // A tick still held in the cell editor or in an unposted row is settled first, so that the
    // loop below counts it.
    dxDBGrid1->commitEditor();
    CDS_ForBill->checkBrowseMode();
    ForBillText.clear();
    // Rows are read by index, so the current row stays where it is. Ticking both kinds gives
    // "[100][101]", the form FormShow searches.
    for (int i = 0; i < CDS_ForBill->fetchedCount(); ++i)
        if (CDS_ForBill->valueAt(i, CDS_ForBill->indexOf(QStringLiteral("Selected"))).toBool())
            ForBillText += QStringLiteral("[%1]").arg(
                CDS_ForBill->valueAt(i, CDS_ForBill->indexOf(QStringLiteral("Moduleid"))).toInt());
    if (ForBillText.isEmpty()) {
        vui::Messages::stop(this, QStringLiteral("至少选择一种适用单据！"), QStringLiteral("提示"));
        return false;
    }
    return true;
}

// ok starts as false, so a check that throws counts as failed and the dialog is not accepted.
void TfrmAFGroup::accept()
{
    bool ok = false;
    vds::runGuarded(this, [&] { ok = FormCloseQuery(); });
    if (ok)
        QDialog::accept();
}
