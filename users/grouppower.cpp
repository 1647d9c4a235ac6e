/*
 * Lets the user pick a workgroup in a tree and edit its rights in a list beside it. FormShow reads
 * the catalogue into Aq_Main and the groups into Aq_WorkGroup; moving to a group rebuilds
 * CDS_Power from the catalogue and that group's stored rights. The popup changes CDS_Power alone,
 * and tbSaveClick writes the result to the database. While m_follow is false, moving in the group
 * list does not rebuild the rights. Commands take their group from targetGroupId, which is 0 on
 * the tree's root, although the data set still stands on a group then.
 */
#include "grouppower.h"

#include "core/fennixcore.h"
#include "newgroup.h"
#include "powercheck.h"
#include "zorlinchecktree.h"

#include "moduleframe.h"
#include "projectfun.h"
#include "rightlist.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "db/connection.h"
#include "grid/colors.h"
#include "grid/treelist.h"
#include "ui/messages.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

const int kGroupsFunction = 209;
const int kRowRole = Qt::UserRole + 1; // the data set position the tree list keeps on a row's first cell
// The order matters: col_SetPowerPopup passes these flags to the popup by position. The names must
// also match the columns FormShow selects, because LoadGroupRights copies by name.
const char *const kFlagFields[7] = {"bAdd", "bDelete", "bModify", "bQuery", "bExport", "bPrint", "bEnable"};

// Category rows on the button colour in blue; a selected function row in blue on lime; every row 26 pixels high.
class PowerListDelegate : public QStyledItemDelegate
{
public:
    PowerListDelegate(std::function<bool(int)> isCategory, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_isCategory(std::move(isCategory))
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only a row's first cell carries the position, so it is looked up there whichever column
        // is being painted.
        const QVariant pos = index.sibling(index.row(), 0).data(kRowRole);
        // Windows colour values keep blue in the high byte, so 0xFF0000 is blue here, not red.
        const QColor blue = vgrid::fromWinColor(0xFF0000);
        if (pos.isValid() && m_isCategory(pos.toInt())) {
            option->backgroundBrush = option->palette.brush(QPalette::Button);
            option->palette.setColor(QPalette::Text, blue);
            // The highlight takes the button colour too, so a category row looks the same whether
            // selected or not.
            option->palette.setColor(QPalette::Highlight, option->palette.color(QPalette::Button));
            option->palette.setColor(QPalette::HighlightedText, blue);
        }
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 26);
    }

private:
    std::function<bool(int)> m_isCategory;
};

} // namespace

// The handlers set on Aq_WorkGroup use ZorlinDBTree_Workgroup, which is created further down, so
// Aq_WorkGroup must stay closed until the constructor has finished. FormShow opens it.
TfrmGroupPower::TfrmGroupPower(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmGroupPower"));
    setWindowTitle(QStringLiteral("工作组及权限"));
    MyPowerModuleId = kGroupsFunction;
    MyMainTable = QStringLiteral("PowerList");
    tbAdd2->setText(QStringLiteral("添加组F2"));
    tbDelete2->setText(QStringLiteral("删除组F4"));
    tbModify2->setText(QStringLiteral("修改组F5"));
    tbResumit->setVisible(false);
    tbImport->setVisible(false);

    Aq_WorkGroup = new vds::DataSet(this);
    Aq_WorkGroup->setObjectName(QStringLiteral("Aq_WorkGroup"));
    Aq_WorkGroup->afterScroll = [this](vds::DataSet &) { Aq_WorkGroupAfterScroll(); };
    // A reset refreshes only the buttons. Loading the rights is left to afterScroll and to
    // explicit calls.
    connect(Aq_WorkGroup, &vds::DataSet::dataReset, this, [this] { DS_WorkgroupDataChange(); });

    // This set gets no connection and no SQL: LoadGroupRights fills it row by row, taking each
    // value from the Aq_Main column of the same name. A field added here therefore also needs a
    // column or alias in FormShow's query.
    CDS_Power = new vds::DataSet(this);
    CDS_Power->setObjectName(QStringLiteral("CDS_Power"));
    CDS_Power->addField(QStringLiteral("Autoid"), vds::FieldType::Integer);
    CDS_Power->addField(QStringLiteral("ParentId"), vds::FieldType::Integer);
    CDS_Power->addField(QStringLiteral("OrderId"), vds::FieldType::Integer);
    CDS_Power->addField(QStringLiteral("FuncName"), vds::FieldType::String, 10);
    CDS_Power->addField(QStringLiteral("DisplayText"), vds::FieldType::String, 50);
    CDS_Power->addField(QStringLiteral("SetPower"), vds::FieldType::String, 30);
    for (const char *f : kFlagFields)
        CDS_Power->addField(QString::fromLatin1(f), vds::FieldType::Integer);

    Splitter1 = new QSplitter(Qt::Horizontal, clientArea());
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    ZorlinDBTree_Workgroup = new TZorlinDBCheckTree(Splitter1);
    ZorlinDBTree_Workgroup->setObjectName(QStringLiteral("ZorlinDBTree_Workgroup"));
    ZorlinDBTree_Workgroup->setCheckBoxes(false);
    ZorlinDBTree_Workgroup->setReadOnly(true);
    ZorlinDBTree_Workgroup->setFocusColor(vgrid::fromWinColor(0x00FF00));
    ZorlinDBTree_Workgroup->KeyField = QStringLiteral("AutoId");
    ZorlinDBTree_Workgroup->ParentField = QStringLiteral("ParentId");
    ZorlinDBTree_Workgroup->ListField = QStringLiteral("WGName");
    ZorlinDBTree_Workgroup->GroupName = QStringLiteral("所有组");
    ZorlinDBTree_Workgroup->setDataSource(Aq_WorkGroup);
    connect(ZorlinDBTree_Workgroup, &QTreeWidget::itemDoubleClicked, this,
            [this] { vds::runGuarded(this, [this] { tbModify2Click(); }); });
    // Image 0 for the selected group, 1 for the others.
    connect(ZorlinDBTree_Workgroup, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *now, QTreeWidgetItem *before) {
                if (before)
                    before->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
                if (now)
                    now->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
                // The root leaves the group list on its first group, but no command may act on that group.
                DS_WorkgroupDataChange();
            });

    DBTree_PowerList = new vgrid::TreeList(Splitter1);
    DBTree_PowerList->setObjectName(QStringLiteral("DBTree_PowerList"));
    DBTree_PowerList->addBand(QStringLiteral("权限"));
    // The tree's branches are drawn in the first column, so the visible caption column comes first.
    DBTree_PowerList
        ->addColumn(QStringLiteral("col_FuncDisplay"), QStringLiteral("DisplayText"), QStringLiteral("功能列表"), 240,
                    1)
        ->setReadOnly(true);
    DBTree_PowerList->addColumn(QStringLiteral("col_FuncName"), QStringLiteral("FuncName"), QString(), 60, 1)
        ->setVisible(false);
    vgrid::GridColumn *setPower = DBTree_PowerList->addColumn(
        QStringLiteral("col_SetPower"), QStringLiteral("SetPower"), QStringLiteral("权限"), 300, 1);
    // Only the shown text is converted; the SetPower field keeps the form that the popup and
    // BuildRightList work with.
    setPower->setDisplayText([](const QVariant &v) { return rightlist::displayText(v.toString()); });
    DBTree_PowerList->setDataSet(CDS_Power, QStringLiteral("Autoid"), QStringLiteral("ParentId"));
    QTreeView *view = DBTree_PowerList->view();
    view->setItemDelegate(new PowerListDelegate([this](int pos) { return isCategoryRow(pos); }, view));
    connect(view, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (DBTree_PowerList->column(index.column()) == DBTree_PowerList->columnByName(QStringLiteral("col_SetPower")))
            vds::runGuarded(this, [this] { col_SetPowerPopup(); });
    });
    // Key presses go to the view itself, which has the focus, so the filter sits there and not on
    // its viewport.
    view->installEventFilter(this);

    FramePowerCheck = new TFrame2(this);
    FramePowerCheck->hide();

    Splitter1->addWidget(ZorlinDBTree_Workgroup);
    Splitter1->addWidget(DBTree_PowerList);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({271, 620});
    clientLayout()->addWidget(Splitter1);
    // Nothing is open yet, so this call disables the delete and modify buttons until a group is
    // selected.
    DS_WorkgroupDataChange();
}

// A category row is one whose trimmed FuncName is "0". Positions count from 0, and one outside the
// rows gives false, so the delegate may ask while the list is closed or being refilled.
bool TfrmGroupPower::isCategoryRow(int pos) const
{
    if (!CDS_Power->isOpen() || pos < 0 || pos >= CDS_Power->fetchedCount())
        return false;
    return CDS_Power->valueAt(pos, CDS_Power->indexOf(QStringLiteral("FuncName"))).toString().trimmed() ==
           QLatin1String("0");
}

void TfrmGroupPower::FormShow()
{
    TfrmBaseForm::FormShow();
    // The built-in administrator holds every right here without any grant.
    if (vframe::isAdministratorLogin(HostUserName()))
        FRights = TRightFlags{true, true, true, true, true, true, true};
    Aq_Main->setConnection(ModuleCnn);
    // The aliases give the columns the field names of CDS_Power. DefaultValue arrives as SetPower,
    // which is how each row starts with the catalogue's default.
    Aq_Main->setSql(QStringLiteral("SELECT Autoid, ParentId, OrderId, FuncName, Text_SimChinese AS DisplayText, "
                                   "DefaultValue AS SetPower, bAdd, bDelete, bModify, bQuery, bExport, bPrint, "
                                   "bEnable FROM PowerList ORDER BY OrderId"));
    Aq_Main->open();
    // The catalogue is read again whether this client or another one installed it, since
    // installPowerList leaves existing rows alone.
    if (Aq_Main->isEmpty()) {
        InstallPowerList();
        Aq_Main->close();
        Aq_Main->open();
    }
    // Following is off while the groups open, so the rights are loaded once, by the explicit call
    // below, and not also by a scroll during opening.
    m_follow = false;
    Aq_WorkGroup->setConnection(ModuleCnn);
    Aq_WorkGroup->setUpdateTable(QStringLiteral("WorkGroup"));
    Aq_WorkGroup->close();
    Aq_WorkGroup->setSql(QStringLiteral("SELECT Autoid, ParentId, WorkgroupId, WGName, WGMemo, EnableDel "
                                        "FROM WorkGroup ORDER BY Autoid"));
    Aq_WorkGroup->open();
    m_follow = true;
    Aq_WorkGroupAfterScroll();
    ZorlinDBTree_Workgroup->setActive(true);
    ZorlinDBTree_Workgroup->expandAll();
    ZorlinDBTree_Workgroup->setFocus();
}

void TfrmGroupPower::InstallPowerList()
{
    fennix::installPowerList(*ModuleCnn);
}

// Gives the group a command may act on, or 0 when the tree has no current entry or one without a
// record, such as the root. Otherwise the id comes from the data set, which relies on the tree and
// the data set standing on the same group.
qint64 TfrmGroupPower::targetGroupId() const
{
    const TZorlinDBCheckTree::Entry *e = ZorlinDBTree_Workgroup->entryOf(ZorlinDBTree_Workgroup->currentItem());
    if (!e || e->recIndex <= 0)
        return 0;
    return currentGroupId();
}

// Gives the data set's group whatever the tree has selected: with the root selected this is still
// the first group. Code that changes a group must check targetGroupId first.
qint64 TfrmGroupPower::currentGroupId() const
{
    if (!Aq_WorkGroup->isOpen() || Aq_WorkGroup->isEmpty())
        return 0;
    return Aq_WorkGroup->value(QStringLiteral("Autoid")).toLongLong();
}

// The buttons follow every call, the rights only while m_follow is true. Code that switched
// following off calls this afterwards to bring the rights up to date.
void TfrmGroupPower::Aq_WorkGroupAfterScroll()
{
    DS_WorkgroupDataChange();
    if (m_follow)
        LoadGroupRights();
}

void TfrmGroupPower::DS_WorkgroupDataChange()
{
    const bool rows = targetGroupId() > 0;
    // The test of rows comes first, so EnableDel is read only when there is a group. Modify stays
    // enabled for a built-in group, because its dialog can still be opened to look at.
    tbDelete2->setEnabled(rows && Aq_WorkGroup->value(QStringLiteral("EnableDel")).toInt() == 1);
    tbModify2->setEnabled(rows);
}

// Rebuilds CDS_Power for the data set's current group: each catalogue row is copied with its
// default rights, then the group's own entry, if there is one, replaces them. Changes made in the
// popup but not saved are lost, which is what tbCancelClick relies on.
void TfrmGroupPower::LoadGroupRights()
{
    // Read from the database, not from the group list: another client may have saved since the list was read.
    QString text;
    if (const qint64 id = currentGroupId(); id > 0) {
        try {
            text = rightlist::fromStored(
                ModuleCnn->scalar(QStringLiteral("SELECT RightList FROM WorkGroup WHERE Autoid = ?"), {id}));
        } catch (const vdb::DbError &) {
            text.clear();
        }
    }
    const QList<rightlist::Entry> entries = rightlist::decodeList(text);
    // Every row starts from the catalogue's default; a function named by two rows takes its rights in both.
    CDS_Power->disableControls();
    // The destructor switches the controls back on however the method is left, including the early
    // return below and an exception while rows are copied.
    struct Thaw
    {
        vds::DataSet *ds;
        ~Thaw() { ds->enableControls(); }
    } thaw{CDS_Power};
    CDS_Power->createDataSet();
    if (!Aq_Main->isOpen())
        return;
    // The loop runs to fetchedCount, so the whole catalogue must be fetched first or its last rows
    // would be missing from the list, and from the text saved later.
    Aq_Main->fetchAll();
    const QStringList fields = CDS_Power->fieldNames();
    for (int p = 0; p < Aq_Main->fetchedCount(); ++p) {
        CDS_Power->append();
        for (const QString &f : fields)
            CDS_Power->setValue(f, Aq_Main->valueAt(p, Aq_Main->indexOf(f)));
        const QString func = CDS_Power->value(QStringLiteral("FuncName")).toString().trimmed();
        // What counts is whether an entry exists, not what it holds: a function granted with no
        // rights shows none, while a function absent from the group's text keeps the default.
        if (const auto granted = rightlist::rightsFor(entries, func))
            CDS_Power->setValue(QStringLiteral("SetPower"), *granted);
        CDS_Power->post();
    }
    CDS_Power->first();
}

QString TfrmGroupPower::BuildRightList()
{
    // Read by position: no cursor moves, no window events while the text is built.
    QList<fennix::PowerRow> rows;
    const int func = CDS_Power->indexOf(QStringLiteral("FuncName"));
    const int power = CDS_Power->indexOf(QStringLiteral("SetPower"));
    for (int p = 0; p < CDS_Power->fetchedCount(); ++p)
        rows.append({CDS_Power->valueAt(p, func).toString(), CDS_Power->valueAt(p, power).toString()});
    // Category rows and repeated functions are passed along as they are; buildRightList drops
    // them.
    return fennix::buildRightList(rows);
}

// Shows the refusal itself, so a handler only has to return when this gives false.
bool TfrmGroupPower::allowed(bool right)
{
    if (right)
        return true;
    vui::Messages::warning(this, fennix::text::noRights, HostMainCaption());
    return false;
}

// Writes to the data set's current group, so the caller must first rule out the root, as
// tbSaveClick does.
void TfrmGroupPower::SaveGroupRights()
{
    fennix::saveGroupRights(*ModuleCnn, currentGroupId(), BuildRightList());
}

void TfrmGroupPower::tbSaveClick()
{
    TfrmBaseForm::tbSaveClick();
    if (!allowed(FRights.Modify))
        return;
    // Rights belong to a group: the root "所有组" stands for none.
    if (targetGroupId() <= 0) {
        vui::Messages::information(this, QStringLiteral("请先选择要设置权限的工作组！"), QStringLiteral("提示"));
        return;
    }
    try {
        // A group deleted by another client also ends in the handler below, because
        // saveGroupRights throws when its update hits no row.
        SaveGroupRights();
    } catch (const vdb::DbError &error) {
        vui::Messages::except(this, error.text());
        return;
    }
    vui::Messages::information(this, QStringLiteral("设置保存成功！"), QStringLiteral("提示"));
}

void TfrmGroupPower::tbCancelClick()
{
    TfrmBaseForm::tbCancelClick();
    Aq_WorkGroupAfterScroll();
}

// Reads the groups again and selects selectId; 0 leaves the position to the reopened set. The
// rights are not reloaded while this runs, so the callers follow it with Aq_WorkGroupAfterScroll.
// The guard sets m_follow to true at the end, not to its earlier value.
void TfrmGroupPower::reloadGroups(qint64 selectId)
{
    m_follow = false;
    struct Follow
    {
        bool &flag;
        ~Follow() { flag = true; }
    } follow{m_follow};
    Aq_WorkGroup->close();
    Aq_WorkGroup->open();
    if (selectId > 0)
        Aq_WorkGroup->locate(QStringLiteral("Autoid"), selectId);
    // The tree shows the groups as they are now, with the current one selected.
    ZorlinDBTree_Workgroup->setActive(true);
    ZorlinDBTree_Workgroup->expandAll();
    ZorlinDBTree_Workgroup->setFocus();
    DS_WorkgroupDataChange();
}

void TfrmGroupPower::tbAdd2Click()
{
    TfrmBaseForm::tbAdd2Click();
    if (!allowed(FRights.Add))
        return;
    TfrmNewGroup dialog(this);
    dialog.EditMode = false;
    dialog.AutoId = 0;
    if (dialog.exec() != QDialog::Accepted)
        return;
    qint64 id = 0;
    try {
        id = fennix::addGroup(*ModuleCnn, dialog.edtGroupName->text(), dialog.edtMemo->text());
    } catch (...) {
        // The id is taken before the list closes, so the group that was current is selected again
        // after a failed insert. The error then goes on to the caller.
        reloadGroups(currentGroupId());
        Aq_WorkGroupAfterScroll();
        throw;
    }
    reloadGroups(id);
    Aq_WorkGroupAfterScroll();
}

void TfrmGroupPower::tbModify2Click()
{
    TfrmBaseForm::tbModify2Click();
    if (targetGroupId() <= 0)
        return;
    if (!allowed(FRights.Modify))
        return;
    TfrmNewGroup dialog(this);
    dialog.EditMode = true;
    dialog.AutoId = currentGroupId();
    dialog.edtGroupName->setText(Aq_WorkGroup->value(QStringLiteral("WGName")).toString());
    dialog.edtMemo->setText(Aq_WorkGroup->value(QStringLiteral("WGMemo")).toString());
    // A built-in group opens for reading only: with the fields and the save button disabled, the
    // dialog can just be closed.
    if (Aq_WorkGroup->value(QStringLiteral("EnableDel")).toInt() != 1)
        for (QWidget *w : std::initializer_list<QWidget *>{dialog.edtGroupName, dialog.edtMemo, dialog.btnSave})
            w->setEnabled(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The group stays the same, so a scroll caused by posting must not reload its rights: that
    // would drop changes in the list that are not saved yet. For the same reason no reload
    // follows, unlike after adding or deleting.
    m_follow = false;
    struct Follow
    {
        bool &flag;
        ~Follow() { flag = true; }
    } follow{m_follow};
    Aq_WorkGroup->edit();
    try {
        Aq_WorkGroup->setValue(QStringLiteral("WGName"), dialog.edtGroupName->text().trimmed());
        Aq_WorkGroup->setValue(QStringLiteral("WGMemo"), dialog.edtMemo->text().trimmed());
        Aq_WorkGroup->post();
    } catch (...) {
        // Takes the data set out of edit mode before the error goes on, so the refused name does
        // not linger in the list.
        Aq_WorkGroup->cancel();
        throw;
    }
}

void TfrmGroupPower::tbDelete2Click()
{
    TfrmBaseForm::tbDelete2Click();
    const qint64 id = targetGroupId();
    if (id <= 0)
        return;
    if (!allowed(FRights.Delete))
        return;
    // Asked before the confirmation, so the user is not asked about a delete that cannot happen.
    // deleteGroup tests the same conditions again, since another client may add a user while the
    // question is open.
    QString why = fennix::groupDeleteProblem(*ModuleCnn, id);
    if (!why.isEmpty()) {
        vui::Messages::warning(this, why, HostMainCaption());
        return;
    }
    if (!vui::Messages::ask(this, QStringLiteral("真的要删除当前工作组吗？"), QStringLiteral("删除确认")))
        return;
    why = fennix::deleteGroup(*ModuleCnn, id);
    // The list is read again even when nothing was deleted, so a group removed by another client
    // disappears before the message is shown.
    reloadGroups(0);
    Aq_WorkGroupAfterScroll();
    if (!why.isEmpty())
        vui::Messages::warning(this, why, HostMainCaption());
}

namespace {

// Below the cell when the popup fits there on the cell's screen, else above it; never past the screen's edges, so
// its buttons stay in reach for the last rows.
QPoint popupPlace(const QRect &cell, const QSize &size, const QRect &screen)
{
    // QRect's bottom and right are the last pixels inside, hence the + 1. On a screen of rows 0 to
    // 1079, a cell from 1040 to 1065 and a popup 200 high give y = 1066; 1266 is past 1080, so the
    // popup goes above, at 840. If it fits neither way, it is moved up to end at the screen's
    // lower edge.
    int y = cell.bottom() + 1;
    if (y + size.height() > screen.bottom() + 1)
        y = cell.top() - size.height() >= screen.top() ? cell.top() - size.height()
                                                       : screen.bottom() + 1 - size.height();
    // For a popup taller or wider than the screen the top and left edges win. Otherwise x only
    // moves left as needed: cell at 1800, width 300, screen 1920 wide give 1620.
    y = qMax(screen.top(), y);
    const int x = qMax(screen.left(), qMin(cell.left(), screen.right() + 1 - size.width()));
    return {x, y};
}

} // namespace

// Edits the rights of the current function row and returns true only when the user accepted. A
// category row is refused. The change stays in CDS_Power until tbSaveClick stores it.
bool TfrmGroupPower::col_SetPowerPopup()
{
    if (!CDS_Power->isOpen() || CDS_Power->isEmpty() || isCategoryRow(CDS_Power->recNo()))
        return false;
    bool flags[7];
    for (int k = 0; k < 7; ++k)
        flags[k] = CDS_Power->value(QString::fromLatin1(kFlagFields[k])).toInt() == 1;
    FramePowerCheck->prepare(flags, CDS_Power->value(QStringLiteral("SetPower")).toString());
    QTreeView *view = DBTree_PowerList->view();
    const QRect cell = view->visualRect(view->currentIndex());
    const QRect global(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    // screenAt gives null when the cell's centre lies on no screen, for instance in a window
    // pushed partly off the desktop; the view's own screen is used then.
    QScreen *screen = QGuiApplication::screenAt(global.center());
    if (!screen)
        screen = view->screen();
    // Its layout may make it taller than it was sized when it comes up.
    const QSize size = FramePowerCheck->size().expandedTo(FramePowerCheck->minimumSizeHint());
    FramePowerCheck->move(popupPlace(global, size, screen->availableGeometry()));
    const int answer = FramePowerCheck->exec();
    // The keyboard goes back to the catalogue, where the popup was opened.
    view->setFocus();
    if (answer != QDialog::Accepted)
        return false;
    // The rights, the function and the position are all read before the loop, because moveTo
    // changes the current row that value and recNo refer to.
    const QString rights = FramePowerCheck->rightsText();
    const QString func = CDS_Power->value(QStringLiteral("FuncName")).toString().trimmed();
    const int funcIndex = CDS_Power->indexOf(QStringLiteral("FuncName"));
    const int here = CDS_Power->recNo();
    // The grant walks the rows of the function; the list stays where the user left it, for the next double-click.
    const int scrolled = view->verticalScrollBar()->value();
    // Rows naming one function hold one set of rights: every one of them takes the change.
    for (int p = 0; p < CDS_Power->fetchedCount(); ++p) {
        if (CDS_Power->valueAt(p, funcIndex).toString().trimmed() != func)
            continue;
        // edit and setValue act on the current row, so the cursor has to visit each match. With
        // function "12" on rows 4 and 17, accepting on row 17 writes both, and the cursor then
        // returns to 17.
        CDS_Power->moveTo(p);
        CDS_Power->edit();
        CDS_Power->setValue(QStringLiteral("SetPower"), rights);
        CDS_Power->post();
    }
    CDS_Power->moveTo(here);
    // Restored after the last moveTo, since moving the cursor can scroll the view.
    view->verticalScrollBar()->setValue(scrolled);
    return true;
}

bool TfrmGroupPower::eventFilter(QObject *watched, QEvent *event)
{
    if (DBTree_PowerList && watched == DBTree_PowerList->view() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) || key->key() == Qt::Key_Space) {
            vds::runGuarded(this, [this] { col_SetPowerPopup(); });
            // The key is consumed even when the popup was refused, so Alt+Down does not also move
            // the selection and Space does not reach the view.
            return true;
        }
    }
    return TfrmBaseForm::eventFilter(watched, event);
}
