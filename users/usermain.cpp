/*
 * Runs the user administration window on two linked datasets: a move to another workgroup row
 * reloads the users with that group's id as the query parameter, and changes in the user dataset
 * switch the buttons that need a row. The constructor builds and wires the controls; FormShow
 * supplies the connections and does the first load. Commands that change a user test for a current
 * row and for the right before they open a dialog or call a core function.
 */
#include "usermain.h"

#include "core/fennixcore.h"
#include "newuser.h"

#include "moduleframe.h"
#include "projectfun.h"

#include "dataset/dataset.h"
#include "dataset/guard.h"
#include "grid/grid.h"
#include "grid/treelist.h"
#include "ui/messages.h"

#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const int kUsersFunction = 208;
}

TfrmUserMain::TfrmUserMain(QWidget *parent)
    : TfrmBaseForm(parent)
{
    setObjectName(QStringLiteral("frmUserMain"));
    setWindowTitle(QStringLiteral("用户管理"));
    MyPowerModuleId = kUsersFunction;
    MyMainTable = QStringLiteral("ScanUser");
    for (QToolButton *b : {tbSave, tbCancel, tbResumit, tbImport})
        b->setVisible(false);

    Aq_WorkGroup = new vds::DataSet(this);
    Aq_WorkGroup->setObjectName(QStringLiteral("Aq_WorkGroup"));
    Aq_WorkGroup->afterScroll = [this](vds::DataSet &) { Aq_WorkGroupAfterScroll(); };

    cxSplitter1 = new QSplitter(Qt::Horizontal, clientArea());
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    dxDBTreeList1 = new vgrid::TreeList(cxSplitter1);
    dxDBTreeList1->setObjectName(QStringLiteral("dxDBTreeList1"));
    dxDBTreeList1->addBand(QStringLiteral("工作组"));
    dxDBTreeList1->addColumn(QStringLiteral("dxDBTreeList1WGName"), QStringLiteral("WGName"), QStringLiteral("工作组"),
                             200, 1);
    dxDBTreeList1->setDataSet(Aq_WorkGroup, QStringLiteral("Autoid"), QStringLiteral("Parentid"));

    dxDBGrid1 = new vgrid::Grid(cxSplitter1);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setDataSet(Aq_Main);
    auto text = [this](const char *name, const char *field, const QString &caption, int width) {
        return dxDBGrid1->addColumn(QString::fromLatin1(name), QString::fromLatin1(field), caption, width);
    };
    auto check = [&](const char *name, const char *field, const QString &caption) {
        vgrid::GridColumn *c = text(name, field, caption, 90);
        c->setKind(vgrid::ColumnKind::Check);
    };
    text("dxDBGrid1EmployName", "EmployName", QStringLiteral("员工姓名"), 90);
    text("dxDBGrid1LoginID", "LoginID", QStringLiteral("登录账号"), 90);
    text("dxDBGrid1WorkGroupId", "WorkGroupId", QStringLiteral("所属工作组"), 80)->setVisible(false);
    text("dxDBGrid1Memoinfo", "Memoinfo", QStringLiteral("说明"), 120);
    check("dxDBGrid1DravokNextLogin", "DravokNextLogin", QStringLiteral("用户下次登录需要更改密码"));
    check("dxDBGrid1DisableChagePW", "DisableChagePW", QStringLiteral("用户不能更改密码"));
    check("dxDBGrid1EnableAlways", "EnableAlways", QStringLiteral("账户永不过期"));
    check("dxDBGrid1Locked", "Locked", QStringLiteral("账户已锁定"));
    check("dxDBGrid1DisabledStatus", "DisabledStatus", QStringLiteral("账户已停用"));
    text("dxDBGrid1StartDate", "StartDate", QStringLiteral("有效期开始"), 130)
        ->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    text("dxDBGrid1EndDate", "EndDate", QStringLiteral("有效期结束"), 130)
        ->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The grid's headers show the captions of the fields.
    for (vgrid::GridColumn *c : dxDBGrid1->columns()) {
        c->setReadOnly(true);
        // The field type follows from the column: a Check column is an Integer, a name ending in
        // "Date" is a DateTime, everything else is a String. So Locked becomes Integer, EndDate
        // DateTime and LoginID String. A new date column whose field name ends differently would
        // be declared as text.
        const bool date = c->fieldName().endsWith(QLatin1String("Date"));
        const vds::FieldType type = c->kind() == vgrid::ColumnKind::Check ? vds::FieldType::Integer
                                    : date                                ? vds::FieldType::DateTime
                                                                          : vds::FieldType::String;
        Aq_Main->addField(c->fieldName(), type);
        Aq_Main->setFieldCaption(c->fieldName(), c->caption());
    }
    dxDBGrid1->setEditable(false);

    PM_User = new QMenu(this);
    PM_User->setObjectName(QStringLiteral("PM_User"));
    // An entry with a button clicks that button instead of calling the handler, so menu and
    // toolbar take the same path and a disabled button blocks its menu entry too.
    auto item = [this](const char *name, const QString &caption, QToolButton *button) {
        QAction *a = PM_User->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (button)
            connect(a, &QAction::triggered, this, [button] {
                if (button->isEnabled())
                    button->click();
            });
    };
    item("PM_AddUser", QStringLiteral("添加用户"), tbAdd2);
    item("PM_DeleteUser", QStringLiteral("删除用户"), tbDelete2);
    item("PM_ModifyUser", QStringLiteral("修改用户"), tbModify2);
    PM_User->addSeparator();
    QAction *stop = PM_User->addAction(QStringLiteral("停用账号"));
    stop->setObjectName(QStringLiteral("PM_StopUser"));
    // No toolbar button stands behind this entry, so it stays clickable without a row;
    // PM_StopUserClick makes the row test itself.
    connect(stop, &QAction::triggered, this, [this] { vds::runGuarded(this, [this] { PM_StopUserClick(); }); });
    dxDBGrid1->setPopupMenu(PM_User);
    connect(dxDBGrid1, &vgrid::Grid::cellDoubleClicked, this,
            [this] { vds::runGuarded(this, [this] { dxDBGrid1DblClick(); }); });

    cxSplitter1->addWidget(dxDBTreeList1);
    cxSplitter1->addWidget(dxDBGrid1);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({200, 700});
    clientLayout()->addWidget(cxSplitter1);

    tbAdd2->setText(QStringLiteral("添加F2"));
    tbDelete2->setText(QStringLiteral("删除F4"));
    tbModify2->setText(QStringLiteral("修改F5"));
    connect(Aq_Main, &vds::DataSet::dataChanged, this, [this] { DS_MainDataChange(); });
    connect(Aq_Main, &vds::DataSet::dataReset, this, [this] { DS_MainDataChange(); });
    // This constructor does not open Aq_Main, so a direct call is needed to give the buttons their
    // starting state.
    DS_MainDataChange();
}

// The order matters on the first show: the groups are opened and placed on the first row while
// m_follow is still false, so the scrolls of loading do not query the users. Then the flag is set
// and one explicit call loads the list for the row reached.
void TfrmUserMain::FormShow()
{
    TfrmBaseForm::FormShow();
    Aq_Main->setConnection(ModuleCnn);
    Aq_Main->setUpdateTable(QStringLiteral("ScanUser"));
    Aq_WorkGroup->setConnection(ModuleCnn);
    // Closing first makes a repeated show run the query again and pick up changed groups.
    Aq_WorkGroup->close();
    Aq_WorkGroup->setSql(QStringLiteral("SELECT * FROM WorkGroup ORDER BY Autoid"));
    Aq_WorkGroup->open();
    Aq_WorkGroup->first();
    m_follow = true;
    Aq_WorkGroupAfterScroll();
    dxDBTreeList1->rebuild();
    dxDBGrid1->setFocus();
}

// Reloads the user list for the current group, with the id bound as a parameter rather than
// written into the SQL. When there is no group at all the list falls back to every user, so
// accounts stay visible with an empty WorkGroup table.
void TfrmUserMain::Aq_WorkGroupAfterScroll()
{
    if (!m_follow)
        return;
    Aq_Main->close();
    // A user belongs to exactly the group whose id it holds: group "1" does not list the users of group "12".
    if (Aq_WorkGroup->isOpen() && !Aq_WorkGroup->isEmpty())
        Aq_Main->setSql(QStringLiteral("SELECT * FROM ScanUser WHERE WorkGroupId = ? ORDER BY Autoid"),
                        {Aq_WorkGroup->value(QStringLiteral("WorkGroupId")).toString()});
    else
        Aq_Main->setSql(QStringLiteral("SELECT * FROM ScanUser ORDER BY Autoid"));
    Aq_Main->open();
}

// Delete, modify and export need a row to work on. The add button is left alone, because an empty
// list must still accept its first user.
void TfrmUserMain::DS_MainDataChange()
{
    const bool rows = Aq_Main->isOpen() && !Aq_Main->isEmpty();
    tbDelete2->setEnabled(rows);
    tbModify2->setEnabled(rows);
    tbExport->setEnabled(rows);
}

// Shows the refusal itself, so a caller only has to return on false. The administrator test is
// reached only when the right is missing.
bool TfrmUserMain::allowed(bool right)
{
    if (right || vframe::isAdministratorLogin(HostUserName()))
        return true;
    vui::Messages::warning(this, fennix::text::noRights, HostMainCaption());
    return false;
}

void TfrmUserMain::tbAdd2Click()
{
    TfrmBaseForm::tbAdd2Click();
    if (!allowed(FRights.Add))
        return;
    // A new user takes its group from the current tree row; without one there is no id to hand to
    // the dialog.
    if (!Aq_WorkGroup->isOpen() || Aq_WorkGroup->isEmpty()) {
        vui::Messages::information(this, QStringLiteral("请先添加工作组!"), QStringLiteral("提示"));
        return;
    }
    TfrmUser dialog(Aq_Main, this);
    dialog.EditMode = false;
    dialog.GroupId = Aq_WorkGroup->value(QStringLiteral("WorkgroupId")).toString();
    dialog.exec();
}

void TfrmUserMain::tbModify2Click()
{
    TfrmBaseForm::tbModify2Click();
    // The row test comes before the rights test, so a call on an empty list returns silently
    // instead of showing a refusal.
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty())
        return;
    if (!allowed(FRights.Modify))
        return;
    TfrmUser dialog(Aq_Main, this);
    dialog.EditMode = true;
    dialog.fillFromCurrentUser();
    dialog.exec();
}

void TfrmUserMain::tbDelete2Click()
{
    TfrmBaseForm::tbDelete2Click();
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty())
        return;
    if (!allowed(FRights.Delete))
        return;
    // Read once, before any message box opens, so the check and the delete concern the same user
    // even if the current row moves in between.
    const qint64 id = Aq_Main->value(QStringLiteral("Autoid")).toLongLong();
    // The obstacles are looked up before the confirmation, so nobody is asked about a delete that
    // is already known to fail. An empty text means there is no objection; the built-in user
    // differs only in the title of its warning.
    QString why = fennix::userDeleteProblem(*ModuleCnn, id);
    if (why == fennix::text::builtInUser) {
        vui::Messages::warning(this, why, QStringLiteral("警告"));
        return;
    }
    if (!why.isEmpty()) {
        vui::Messages::warning(this, why, HostMainCaption());
        return;
    }
    if (!vui::Messages::ask(this, QStringLiteral("真的要删除当前用户吗？"), QStringLiteral("删除确认")))
        return;
    // The delete reports its own reason, since the state may have changed while the question was
    // open. The list is reread on success and failure alike, before the warning appears.
    why = fennix::deleteUser(*ModuleCnn, id);
    Aq_Main->requery();
    if (!why.isEmpty())
        vui::Messages::warning(this, why, HostMainCaption());
}

void TfrmUserMain::PM_StopUserClick()
{
    if (!Aq_Main->isOpen() || Aq_Main->isEmpty())
        return;
    if (!allowed(FRights.Modify))
        return;
    const QString why = fennix::disableUser(*ModuleCnn, Aq_Main->value(QStringLiteral("Autoid")).toLongLong());
    // Reread even when the call gives a reason for failing, so the grid shows the account as the
    // database now holds it.
    Aq_Main->requery();
    if (!why.isEmpty())
        vui::Messages::warning(this, why, HostMainCaption());
}

void TfrmUserMain::tbExportClick()
{
    dxDBGrid1->setFocus();
    TfrmBaseForm::tbExportClick();
}

void TfrmUserMain::dxDBGrid1DblClick()
{
    // The button's state follows the rows through DS_MainDataChange, so a double click on an empty
    // grid does nothing.
    if (tbModify2->isEnabled())
        tbModify2Click();
}
