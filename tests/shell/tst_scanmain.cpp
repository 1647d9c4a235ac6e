/*
 * Tests the main window: its actions, menus and tool bar, the rights pass that opens or shuts
 * actions for a login, the opening of module windows and the ways the program ends. A typical test
 * sets the login, builds a window, runs an action or a rights pass and compares the enabled
 * actions, the MDI windows or the recorded messages with a full expected list. The login record,
 * the data module pointer and the program path are globals that init() resets around each test.
 * Answers to message boxes must be queued before the command that asks, in the order of the
 * questions.
 */
#include "actionrights.h"
#include "actiontable.h"
#include "baseform.h"
#include "dm.h"
#include "moduleframe.h"
#include "projectfun.h"
#include "publicvar.h"
#include "rightlist.h"
#include "scanmain.h"
#include "session.h"
#include "testsupport.h"

#include "dataset/binding.h"
#include "dataset/dataset.h"
#include "db/connection.h"
#include "grid/grid.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Fills the global login record directly, without a login window. The record is cleared first so
// that nothing of a longer earlier name remains behind a shorter one, and LoginOK is set
// afterwards because the clearing would wipe it.
void setLogin(const QString &name, std::int32_t userId)
{
    std::memset(&LoginRecord, 0, sizeof LoginRecord);
    LoginRecord.UserId = userId;
    // The name field has a fixed size and holds GBK bytes, so the size of the field is passed
    // along with the text.
    vtext::writeGbkField(LoginRecord.LoginName, sizeof LoginRecord.LoginName, name);
    LoginRecord.LoginOK = 1;
}

// Names come back in the order of the action list, so comparing two such lists checks the order as
// well as the members.
QStringList enabledActions(const TfrmScanMain &w)
{
    QStringList names;
    for (QAction *a : w.ActionList1())
        if (a->isEnabled())
            names.append(a->objectName());
    return names;
}

// Reads the static action table instead of a window, which gives the tests an expected list that
// no rights pass has touched.
QStringList allActionNames()
{
    QStringList names;
    for (const shell::ActionSpec &a : shell::actionTable())
        names.append(a.objectName());
    return names;
}

// A main window whose offline marking can be made to fail.
class ProbeMain : public TfrmScanMain
{
public:
    // Affects just the calls that mark the user offline; marking online at the first show still
    // goes through to the real method.
    bool failOffline = false;
    // Holds the online argument of each call in order. It is recorded before the possible throw,
    // so a failed attempt is in the list too.
    QList<bool> statusCalls;
    void UpdateOnlineStatus(bool setLoginTime, bool online) override
    {
        statusCalls.append(online);
        // The text of this error is what exitAndClose expects to see in the message after the exit
        // question.
        if (!online && failOffline)
            throw vdb::DbError(QStringLiteral("连接失败"));
        TfrmScanMain::UpdateOnlineStatus(setLoginTime, online);
    }
};

// A module window with a memo bound to its data set; its close asks, as a bill editor's does, while the memo is
// unsaved, and Cancel keeps it open.
class MemoForm : public TfrmBaseForm
{
public:
    // Both members are built before the constructor body and belong to the form, which deletes
    // them. The base class is already complete by then, so clientArea() can be the parent of the
    // memo.
    vds::DataSet *rows = new vds::DataSet(this);
    QLineEdit *memo = new QLineEdit(clientArea());
    MemoForm()
    {
        setObjectName(QStringLiteral("frmMemoProbe"));
        rows->addField(QStringLiteral("Memo"), vds::FieldType::String);
        rows->createDataSet();
        // One empty row is appended and posted so that the memo has a record to edit while the
        // data set is not yet in editing. Without typing, the form therefore closes without a
        // question.
        rows->append();
        rows->post();
        memo->setObjectName(QStringLiteral("edtMemo"));
        clientLayout()->addWidget(memo);
        (new vds::Binder(rows, this))->bind(memo, QStringLiteral("Memo"));
    }
    bool FormCloseQuery() override
    {
        // Typing into the bound memo puts the data set into editing, and that state is what counts
        // as unsaved here.
        if (!rows->isEditing())
            return true;
        // Yes stores the row and closes, Cancel keeps the window, and No drops the change and
        // closes. A false result is what stops both the close of this window and the end of the
        // program.
        switch (vui::Messages::show(this, QStringLiteral("单据还未保存，是否现在保存？"), QStringLiteral("提示"),
                                    vui::Icon::Question, vui::Buttons::YesNoCancel)) {
        case vui::Answer::Cancel:
            return false;
        case vui::Answer::Yes:
            rows->post();
            return true;
        // Takes No and anything else that is not Yes or Cancel: the change is discarded, so the
        // data set is out of editing before the window goes.
        default:
            rows->cancel();
            return true;
        }
    }
};

// Returns a window without a parent; the tests hand it to showForm(), which puts it in an MDI
// frame. The object name matters, because ShowExistForm() searches by it.
QWidget *newForm(const char *name)
{
    auto *form = new QWidget;
    form->setObjectName(QString::fromLatin1(name));
    (new QVBoxLayout(form))->addWidget(new QLineEdit(form));
    return form;
}

} // namespace

// Where a test needs a database, its Session is declared before the main window. Locals are
// destroyed in reverse order, so the window goes first and the connection outlives it.
class TestScanMain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        vui::Messages::setScripted(true);
        // An empty name with id 0 means nobody is logged in, so a test that needs a user has to
        // call setLogin() itself.
        setLogin(QString(), 0);
        // Cleared so that a test without a Session does not follow a pointer left behind by an
        // earlier one.
        frmScanDM = nullptr;
        ExePath.clear();
    }
    // Runs the same reset after the test, so the globals are also restored when the test stopped
    // at a failed check.
    void cleanup() { init(); }

    // The rights rows of the action list: every action with a right, nothing for the others, any letter case.
    void actionRightIds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("kind");
        // Each entry gives the action, its right id and its check kind. Two actions can share an
        // id and differ in kind: Warehouse_In and Jorvel_WarehouseIn are both 500, but the first
        // is kind 1 and the second kind 2.
        const QList<std::tuple<const char *, int, int>> rows = {
            {"Sys_Fennix", 208, 1},          {"Sys_Workgroup", 209, 3},         {"Sys_CustomerList", 200, 1},
            {"Sys_ProductLine", 205, 1},     {"Sys_ErrorMessage", 206, 1},      {"Jorvel_BarcodeList", 302, 2},
            {"Sys_ProductTypeSet", 202, 1},  {"Sys_WarehouseSet", 201, 1},      {"Sys_Param", 207, 5},
            {"Sys_Kestrin", 210, 3},         {"Sys_AuditingList", 217, 3},      {"Sys_ReportDesign", 212, 5},
            {"Sys_FieldDefine", 211, 1},     {"Sys_ChangePassword", 213, 5},    {"Sys_LogView", 214, 3},
            {"Data_Product", 400, 1},        {"Warehouse_In", 500, 1},          {"Warehouse_Out", 501, 1},
            {"Jorvel_OrderList", 300, 2},    {"Jorvel_ProductList", 400, 2},    {"Jorvel_CartonList", 402, 2},
            {"RPT_DayReport", 700, 2},       {"Jorvel_QCRecord", 404, 2},       {"RPT_QCReport", 701, 2},
            {"RPT_CurrentStock", 702, 2},    {"Jorvel_WarehouseIn", 500, 2},    {"Jorvel_WarehouseOut", 501, 2},
            {"RPT_SalesSummary", 703, 2},    {"RPT_BadSummary", 704, 2},        {"Tool_DBBackup", 800, 5},
            {"Tool_DBRestore", 801, 5},      {"Sys_UserStatus", 215, 3},        {"Data_Carton", 401, 1},
            {"Data_Packing", 402, 1},        {"Data_Pallet", 403, 1},           {"Data_QualityControl", 404, 1},
            {"Order_Input", 300, 1},         {"Order_BarcodePrint", 301, 1},    {"Repair_Request", 600, 1},
            {"Repair_Result", 601, 1},       {"Repair_Track", 602, 1},          {"actChangeWarehouse", 502, 1},
            {"Jorvel_Repair", 600, 2},       {"Jorvel_RepairResult", 601, 2},   {"RPT_PassRate", 705, 2},
            {"RPT_RepairFrequency", 706, 2}, {"RPT_SalesDistribution", 707, 2}, {"RPT_ProductInfo", 708, 2},
            {"Repair_Charge", 604, 1},       {"Jorvel_RepairList", 603, 3},     {"Jorvel_RepairTrack", 602, 2},
            {"Order_BarcodeList", 300, 1},   {"Data_Device", 408, 1},           {"Data_User", 407, 1},
            {"Data_Other", 409, 1},          {"Jorvel_DeviceData", 408, 2},
        };
        // Guards the table itself: a row deleted by mistake would otherwise just reduce what is
        // tested.
        QCOMPARE(rows.size(), 56);
        // The names are looked up in capitals, so each row also proves that letter case does not
        // matter, while the test row keeps the normal spelling as its tag.
        for (const auto &[name, id, kind] : rows)
            QTest::newRow(name) << QString::fromLatin1(name).toUpper() << id << kind;
        // Actions without a right, an unknown name and an empty name all give id 0 and kind 0. The
        // empty name needs a tag of its own to be recognisable in the test output.
        for (const char *name : {"Sys_EloadcellScale", "Exit", "Jorvel_ChangeWarehouse", "actHelp", "acUpdate",
                                 "actAbout", "Jorvel_RepairCharge", "Data_Weigh", "NoSuchAction", ""})
            QTest::newRow(name[0] ? name : "empty") << QString::fromLatin1(name) << 0 << 0;
        QTest::newRow("lower case") << QStringLiteral("sys_workgroup") << 209 << 3;
    }
    void actionRightIds()
    {
        QFETCH(QString, action);
        QFETCH(int, id);
        QFETCH(int, kind);
        // Starts from a value no row expects, so a lookup that leaves the kind unwritten fails,
        // above all in the rows that expect 0.
        std::uint8_t k = 99;
        QCOMPARE(shell::GetActionRightId(action, k), id);
        QCOMPARE(int(k), kind);
    }

    // Kind 1 needs Add, kind 2 Query, kind 3 either of the two, and kind 5 Enable. Kinds 0 and 4
    // are refused even with all flags set, so an action without a valid kind stays shut.
    void rightKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("granted"); // A add, Q query, E enable, * all
        QTest::addColumn<bool>("allowed");
        QTest::newRow("1 add") << 1 << "A" << true;
        QTest::newRow("1 query") << 1 << "Q" << false;
        QTest::newRow("2 query") << 2 << "Q" << true;
        QTest::newRow("2 add") << 2 << "A" << false;
        QTest::newRow("3 add") << 3 << "A" << true;
        QTest::newRow("3 query") << 3 << "Q" << true;
        QTest::newRow("3 enable") << 3 << "E" << false;
        QTest::newRow("5 enable") << 5 << "E" << true;
        QTest::newRow("5 add query") << 5 << "AQ" << false;
        QTest::newRow("0 all") << 0 << "*" << false;
        QTest::newRow("4 all") << 4 << "*" << false;
    }
    void rightKinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, granted);
        QFETCH(bool, allowed);
        TRightFlags f;
        const bool all = granted == QLatin1String("*");
        f.Add = all || granted.contains(QLatin1Char('A'));
        f.Query = all || granted.contains(QLatin1Char('Q'));
        f.Enable = all || granted.contains(QLatin1Char('E'));
        // These four flags are set for "*" alone. They keep the rows for kinds 0 and 4 honest: the
        // refusal cannot be explained by a flag that was left out.
        f.Delete = f.Modify = f.Export = f.Print = all;
        QCOMPARE(shell::RightKindAllows(kind, f), allowed);
    }

    // The window as the user meets it: actions in list order, menus with their captions and separators, the tool
    // bar, the status bar, an MDI area without scroll bars.
    void layout()
    {
        TfrmScanMain w;
        QCOMPARE(w.objectName(), QStringLiteral("frmScanMain"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Velmora"));
        QStringList names;
        for (QAction *a : w.ActionList1())
            names.append(a->objectName());
        QCOMPARE(names, allActionNames());
        // Comparing the two lists would still succeed if the table lost an entry, so the count is
        // fixed as well. It agrees with actionRightIds: 56 actions with a right plus eight named
        // there without one.
        QCOMPARE(names.size(), 64);
        QCOMPARE(w.action(QStringLiteral("actChangeWarehouse"))->text(), QStringLiteral("仓库调拨"));

        QStringList menus;
        // Each top menu is flattened into one line of its caption, a colon and its items, with "-"
        // for a separator, for example 数据安全(&S):数据库备份|数据库恢复. Each top action must have a menu, as
        // it is used without a check.
        for (QAction *top : w.MainMenu1->actions()) {
            QStringList items;
            for (QAction *a : top->menu()->actions())
                items.append(a->isSeparator() ? QStringLiteral("-") : a->text());
            menus.append(top->text() + QLatin1Char(':') + items.join(QLatin1Char('|')));
        }
        const QStringList expected = {
            QStringLiteral("系统管理(&S):客户基本资料|仓库基本资料|产品基本资料|拉线基本资料|设备基本资料|"
                           "故障现象及原因|-|系统参数|用户管理|工作组及权限|单据审批流程|数据表列定义|报表设计中心|"
                           "单据审核中心|-|用户密码修改|-|操作日志查询|用户使用状况|-|退出系统"),
            QStringLiteral("订单管理(&O):产品条码管理|生产订单录入|产品条码打印"),
            QStringLiteral("数据采集(&D):产品录入|产品称重|包装箱录入|产品装箱|货架录入|-|质量检查|-|用户数据|"
                           "设备数据|其它数据"),
            QStringLiteral("仓库管理(&W):产品入库|产品出库|仓库调拨"),
            QStringLiteral("维修管理(&E):维修申请单录入|维修结果单录入|维修跟踪单录入|-|维修收费单录入|-|"
                           "待维修物品清单"),
            QStringLiteral("记录管理(&R):产品条码管理|生产订单管理|-|产品一览表|产品装箱记录管理|"
                           "质量检查记录管理|设备数据记录管理|-|产品入库单管理|产品出库单管理|仓库调拨单管理|-|"
                           "维修申请单管理|维修结果单管理|维修跟踪单管理|维修收费单管理"),
            QStringLiteral("报表中心(&P):生产日报表|质量检查报表|产品库存报表|产品出货汇总表|不良问题汇总表|"
                           "检验合格率报表|产品维修频率报表|产品销售分布报表|-|产品质量跟踪"),
            QStringLiteral("数据安全(&S):数据库备份|数据库恢复"),
            QStringLiteral("帮助(&H):帮助文档|-|在线升级|-|关于"),
        };
        QCOMPARE(menus, expected);

        QStringList buttons;
        for (QAction *a : w.ToolBar1->actions()) {
            if (a->isSeparator()) {
                buttons.append(QStringLiteral("-"));
                continue;
            }
            auto *b = qobject_cast<QToolButton *>(w.ToolBar1->widgetForAction(a));
            // A button with a default action takes its enabled state from that action; a button
            // without one has a state of its own.
            const bool enabled = b->defaultAction() ? b->defaultAction()->isEnabled() : b->isEnabled();
            // Visibility is read from the tool bar action, because the window has not been shown
            // and its widgets would all report themselves as not visible.
            buttons.append(b->objectName() + QLatin1Char('=') + b->text() + (a->isVisible() ? "" : " hidden") +
                           (enabled ? "" : " disabled"));
        }
        // On a fresh window, before any rights pass, the carton button is hidden and the barcode
        // print button disabled; toolBarCustomisation starts from both facts.
        QCOMPARE(buttons.join(QLatin1Char('|')),
                 QStringLiteral("tbOrder=生产订单录入|tbBarcodePrint=产品条码打印 disabled|tbProductInput=产品录入|"
                                "tbCarton=包装箱录入 hidden|tbPacking=产品装箱|tbPallet=货架录入|tbQC=质量检查|"
                                "tbWarehouseVoucher=产品入库|tbDeliveryVoucher=产品出库|tbQualityTrack=产品质量跟踪|-|"
                                "tbUpdate=在线升级|tbMyDefine=自定义|tbExit=退出系统"));
        QCOMPARE(w.toolButton(QStringLiteral("tbExit"))->size(), QSize(79, 52));

        QCOMPARE(w.mdiArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.mdiArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.StatusPanel0->width(), 200);
        QCOMPARE(w.StatusPanel1->width(), 200);
    }

    // The customisation menu shows and hides buttons, its own among them; a new start begins afresh.
    void toolBarCustomisation()
    {
        {
            TfrmScanMain w;
            QStringList items;
            for (QAction *a : w.PMToolBar->actions())
                items.append(a->isSeparator() ? QStringLiteral("-")
                                              : a->text() + (a->isChecked() ? QStringLiteral("+") : QString()));
            // A plus marks a checked item, which means that its button is visible. 包装箱录入 has none,
            // matching the hidden carton button of a new window.
            QCOMPARE(
                items.join(QLatin1Char('|')),
                QStringLiteral("生产订单录入+|产品条码打印+|-|产品录入+|包装箱录入|产品装箱+|货架录入+|质量检查+|-|"
                               "产品入库+|产品出库+|产品质量管理+|-|在线升级+|自定义+"));
            // The button that offers the customisation can hide itself; the menu item still exists
            // and is triggered directly.
            w.findChild<QAction *>(QStringLiteral("pmtbMyDefine"))->trigger();
            QVERIFY(!w.toolButtonAction(QStringLiteral("tbMyDefine"))->isVisible());
            // The action is shut before its button is shown, to prove that making a button visible
            // does not enable it.
            w.action(QStringLiteral("Data_Carton"))->setEnabled(false);
            w.findChild<QAction *>(QStringLiteral("pmtbCarton"))->trigger();
            QVERIFY(w.toolButtonAction(QStringLiteral("tbCarton"))->isVisible());
            QVERIFY(!w.toolButton(QStringLiteral("tbCarton"))->isEnabled());
            // Two triggers hide the button and show it again. It must come back disabled, as it
            // was before.
            for (int i = 0; i < 2; ++i)
                w.findChild<QAction *>(QStringLiteral("pmtbBarcodePrint"))->trigger();
            QVERIFY(w.toolButtonAction(QStringLiteral("tbBarcodePrint"))->isVisible());
            QVERIFY(!w.toolButton(QStringLiteral("tbBarcodePrint"))->isEnabled());
        }
        // The first window is destroyed at the end of the block above, so anything still changed
        // here would have to come from stored settings.
        TfrmScanMain again;
        QVERIFY(again.toolButtonAction(QStringLiteral("tbMyDefine"))->isVisible());
        QVERIFY(!again.toolButtonAction(QStringLiteral("tbCarton"))->isVisible());
    }

    // The built-in administrator gets every action without the rights library, in any letter case and with
    // surrounding blanks; another login does not.
    void rightsPassAdministrator_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("administrator");
        QTest::newRow("KOVER") << QStringLiteral("KOVER") << true;
        QTest::newRow("kover") << QStringLiteral("kover") << true;
        QTest::newRow("blanks") << QStringLiteral("  Kover ") << true;
        QTest::newRow("other") << QStringLiteral("KOVER2") << false;
        QTest::newRow("inner blank") << QStringLiteral("KO VER") << false;
    }
    void rightsPassAdministrator()
    {
        QFETCH(QString, login);
        QFETCH(bool, administrator);
        TfrmScanMain w;
        // A new window has enabled actions, so they are all shut first; whatever is enabled
        // afterwards was opened by the pass.
        for (QAction *a : w.ActionList1())
            a->setEnabled(false);
        // The library path leads nowhere. The administrator passes because the library is not
        // needed for that login, while KOVER2 gets as far as loading it and keeps Exit alone. With
        // no connection given, the built-in name KOVER applies.
        const shell::RightsPass pass =
            shell::ApplyActionRights(w.ActionList1(), login, 1, nullptr, QStringLiteral("/nonexistent/libWolmar.so"));
        if (administrator) {
            QCOMPARE(pass, shell::RightsPass::Administrator);
            QCOMPARE(enabledActions(w), allActionNames());
        } else {
            QCOMPARE(pass, shell::RightsPass::LibraryMissing);
            QCOMPARE(enabledActions(w), QStringList{QStringLiteral("Exit")});
        }
        // The pass reports a missing library through its result and shows no message itself.
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // The administrator's name is the one the database keeps; a name a user writes into their own settings file
    // grants nothing.
    void administratorFromDatabase_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("stored"); // SysParam.AdministratorLogin; null: as installed
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("administrator");
        for (const QString &engine : vtest::engineNames()) {
            // Returns a pointer because a lambda with a deduced return type would drop the
            // reference from newRow() and try to copy the row. The engine name goes into the tag
            // so that a failure tells which database it belongs to.
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(engine + QLatin1Char(' ') + QLatin1String(name)));
            };
            *row("installed default") << engine << QString() << QStringLiteral("kover") << true;
            *row("own settings") << engine << QString() << QStringLiteral("EVE") << false;
            *row("stored name") << engine << QStringLiteral("BOSS") << QStringLiteral("boss") << true;
            *row("default no longer") << engine << QStringLiteral("BOSS") << QStringLiteral("KOVER") << false;
            *row("empty stored") << engine << QStringLiteral("") << QStringLiteral("KOVER") << true;
            *row("unreadable") << engine << QStringLiteral("<unreadable>") << QStringLiteral("KOVER") << false;
        }
    }
    void administratorFromDatabase()
    {
        QFETCH(QString, engine);
        QFETCH(QString, stored);
        QFETCH(QString, login);
        QFETCH(bool, administrator);
        QTemporaryDir config;
        // Sends user INI files to a temporary folder, so the real settings of whoever runs the
        // test stay untouched. It has to come before the QSettings object below is built.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        QSettings own(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmora"), QStringLiteral("Velmora"));
        own.setValue(QStringLiteral("Security/AdministratorLogin"), QStringLiteral("EVE"));
        // Forces EVE onto disk before the check, so any reader of this settings file would find
        // the name. The row "own settings" then shows that it grants nothing.
        own.sync();

        Session s(engine);
        // Renaming the table makes the reading of the stored name fail. KOVER must then be
        // refused, unlike with an empty stored name, where the built-in name still counts.
        if (stored == QLatin1String("<unreadable>"))
            s.db->exec(QStringLiteral("ALTER TABLE SysParam RENAME TO SysParamGone"));
        else if (!stored.isNull())
            s.db->exec(QStringLiteral("UPDATE SysParam SET AdministratorLogin = ?"), {stored});
        // The direct question and the rights pass below are both checked, since they have to agree
        // on who the administrator is.
        QCOMPARE(vframe::isAdministratorLogin(login, s.db.get()), administrator);
        TfrmScanMain w;
        const shell::RightsPass pass = shell::ApplyActionRights(w.ActionList1(), login, 1, s.db.get(),
                                                                QStringLiteral("/nonexistent/libWolmar.so"));
        // The library path does not exist, so a login that is no administrator ends with some
        // other result; which one does not matter here.
        QCOMPARE(pass == shell::RightsPass::Administrator, administrator);
        vui::Messages::takeShown();
    }

    // A user gets exactly the actions the workgroup's grants allow by each action's check kind; actions without a
    // rights row stay shut, Exit stays open. The menu items with captions of their own follow their actions.
    void rightsPassGrants_data() { vtest::engines(); }
    void rightsPassGrants()
    {
        QFETCH(QString, engine);
        Session s(engine);
        // Pairs a right id with the numbers of the rights granted. The expected result shows their
        // effect: 1 opens an action of kind 1, 4 opens kinds 2 and 3 but not kind 1, and 7 opens
        // kind 5.
        const QString rights = rightlist::encodeList({{QStringLiteral("208"), QStringLiteral("[1]")},
                                                      {QStringLiteral("209"), QStringLiteral("[4]")},
                                                      {QStringLiteral("212"), QStringLiteral("[7]")},
                                                      {QStringLiteral("213"), QStringLiteral("[7]")},
                                                      {QStringLiteral("201"), QStringLiteral("[4]")},
                                                      {QStringLiteral("300"), QStringLiteral("[4]")}});
        s.db->exec(QStringLiteral("INSERT INTO WorkGroup (ParentId, WorkgroupId, WGName, RightList) VALUES (0, 'G1', "
                                  "'组一', ?)"),
                   {rightlist::toStored(rights)});
        // The new row's id is needed for the login record below, and WorkGroupId ties the user to
        // the group G1 that carries the grants.
        const qint64 user = s.db->insertReturningId(
            QStringLiteral("INSERT INTO ScanUser (EmployName, LoginId, UserPassword, WorkGroupId) VALUES (?, ?, '', "
                           "'G1')"),
            {QStringLiteral("李四"), QStringLiteral("lisi")});
        setLogin(QStringLiteral("lisi"), std::int32_t(user));

        TfrmScanMain w;
        // A menu item that belongs to no action is shut for everybody but the administrator.
        QAction *stray = w.MainMenu1->actions().first()->menu()->addAction(QStringLiteral("stray"));
        // Called without arguments, so the user comes from the login record set above. Checked
        // means that the library was asked action by action.
        QCOMPARE(w.ApplyActionRights(), shell::RightsPass::Checked);
        QVERIFY(!stray->isEnabled());
        // Follows the order of the action list. Traced for two ids: 209 is kind 3 and Query is
        // enough, so Sys_Workgroup opens; 201 is kind 1 and has Query alone, so Sys_WarehouseSet
        // stays shut.
        QStringList expected = {QStringLiteral("Sys_Fennix"),       QStringLiteral("Sys_Workgroup"),
                                QStringLiteral("Sys_ReportDesign"), QStringLiteral("Sys_ChangePassword"),
                                QStringLiteral("Jorvel_OrderList"), QStringLiteral("Exit")};
        QCOMPARE(enabledActions(w), expected);
        // Query alone on warehouses does not open their editor (kind 1), and its menu item follows.
        QVERIFY(!w.findChild<QAction *>(QStringLiteral("miSys_WarehouseSet"))->isEnabled());
        QVERIFY(w.findChild<QAction *>(QStringLiteral("miSys_ChangePassword"))->isEnabled());
        // Right 300 was granted for Query alone. That opens the order list of kind 2 but not order
        // entry of kind 1, so this button stays shut.
        QVERIFY(!w.toolButton(QStringLiteral("tbOrder"))->isEnabled());
        QVERIFY(w.toolButton(QStringLiteral("tbExit"))->isEnabled());
    }

    // Without the rights library only Exit is left; with one that leaves the flags of a call unwritten, nothing
    // granted to the previous action leaks into the next.
    void rightsPassLibraryFaults()
    {
        // The same window goes through three passes, so each one also has to undo what the pass
        // before it left enabled.
        TfrmScanMain w;
        QCOMPARE(shell::ApplyActionRights(w.ActionList1(), QStringLiteral("lisi"), 5, nullptr,
                                          QStringLiteral("/nonexistent/libWolmar.so")),
                 shell::RightsPass::LibraryMissing);
        QCOMPARE(enabledActions(w), QStringList{QStringLiteral("Exit")});
        // This library can be loaded but has no rights function, which counts the same as having
        // no library.
        QCOMPARE(shell::ApplyActionRights(w.ActionList1(), QStringLiteral("lisi"), 5, nullptr,
                                          LibraryPath(QStringLiteral("Vesker"))),
                 shell::RightsPass::LibraryMissing);
        QCOMPARE(enabledActions(w), QStringList{QStringLiteral("Exit")});

        // The stub's path is a macro from the build and must be a plain string literal, since
        // QStringLiteral works on literals alone.
        QCOMPARE(shell::ApplyActionRights(w.ActionList1(), QStringLiteral("lisi"), 5, nullptr,
                                          QStringLiteral(WOLMARSTUB_PATH)),
                 shell::RightsPass::Checked);
        // Sys_Fennix (208) comes first and gets everything; the next action, asked with cleared flags, nothing.
        QCOMPARE(enabledActions(w), (QStringList{QStringLiteral("Sys_Fennix"), QStringLiteral("Exit")}));
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // An open window is brought forward instead of a second one: restored when minimised, shown when hidden, names
    // compared without regard to case.
    void showExistForm()
    {
        TfrmScanMain w;
        w.show();
        // Minimising, hiding and activating are judged on real window states, so the main window
        // has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *a = newForm("frmAlpha");
        QWidget *b = newForm("frmBeta");
        vframe::showForm(w.hostContext(), a, true);
        vframe::showForm(w.hostContext(), b, true);
        // showForm() puts each form into an MDI frame that becomes its parent. The frame is what
        // gets minimised, hidden and activated, not the form itself.
        auto *subA = qobject_cast<QMdiSubWindow *>(a->parentWidget());
        auto *subB = qobject_cast<QMdiSubWindow *>(b->parentWidget());
        QVERIFY(subA && subB);

        subA->showMinimized();
        QVERIFY(subA->isMinimized());
        QVERIFY(w.ShowExistForm(QStringLiteral("FRMALPHA")));
        QVERIFY(!subA->isMinimized());
        QCOMPARE(w.mdiArea()->activeSubWindow(), subA);

        // The other window is active at this point, so the call has to show this one and activate
        // it too.
        subB->hide();
        QVERIFY(w.ShowExistForm(QStringLiteral("frmbeta")));
        QVERIFY(subB->isVisible());
        QCOMPARE(w.mdiArea()->activeSubWindow(), subB);

        // An unknown name and an empty name both find nothing, and the window count below shows
        // that neither call opened one.
        QVERIFY(!w.ShowExistForm(QStringLiteral("frmGamma")));
        QVERIFY(!w.ShowExistForm(QString()));
        QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
    }

    // A library that is missing gives the user the one message of the system; a library without the entry is
    // reported too. A module opened twice is one window brought forward.
    void openModule()
    {
        Session s(QStringLiteral("sqlite"));
        // The administrator's login keeps the rights pass of the first show from shutting the
        // actions this test uses.
        setLogin(QStringLiteral("KOVER"), 1);
        TfrmScanMain w;
        w.show();

        // A copy of the table entry, so that changing the library name leaves the shared action
        // table as it is.
        shell::ActionSpec missing = *shell::findAction(QStringLiteral("Sys_WarehouseSet"));
        missing.library = "NoSuchLibrary";
        QCOMPARE(w.OpenModule(missing), TfrmScanMain::Launch::LibraryMissing);
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("提示|调用动态库失败！")});

        // Vesker exists but does not contain this entry, so the message names both the library
        // file and the function that was looked for.
        shell::ActionSpec noEntry = missing;
        noEntry.library = "Vesker";
        QCOMPARE(w.OpenModule(noEntry), TfrmScanMain::Launch::EntryMissing);
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("提示|调用动态库失败！libVesker.so 中没有 DllWarehouseList。")});
        // Neither failure may leave an empty frame in the MDI area.
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());

        for (const char *name : {"Sys_WarehouseSet", "RPT_DayReport"}) {
            const shell::ActionSpec &def = *shell::findAction(QString::fromLatin1(name));
            // The first call runs the library's entry and opens the window; the second finds that
            // window and stops before the library is called again.
            QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::Called);
            QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::FoundOpen);
        }
        QStringList windows;
        // Creation order is requested so that the expected list does not depend on which window
        // was active last.
        for (QMdiSubWindow *sub : w.mdiArea()->subWindowList(QMdiArea::CreationOrder))
            windows.append(sub->objectName() + QLatin1Char('=') + sub->widget()->windowTitle());
        QCOMPARE(windows,
                 (QStringList{QStringLiteral("frmWarehouse=仓库基本资料"), QStringLiteral("frmDayReport=生产日报表")}));
        // Chosen from the menu: the action runs the same way.
        w.action(QStringLiteral("Sys_WarehouseSet"))->trigger();
        QCOMPARE(w.mdiArea()->subWindowList().size(), 2);
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // A module window whose opening fails on the database says so once and closes: the main window's bringing it
    // forward after the entry finds nothing, and no empty frame stays in the MDI area. Once the database is back the
    // same action opens it.
    void openModuleThatFails_data() { vtest::engines(); }
    void openModuleThatFails()
    {
        QFETCH(QString, engine);
        Session s(engine);
        setLogin(QStringLiteral("KOVER"), 1);
        TfrmScanMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Drops whatever the first show reported, so that the single message counted below belongs
        // to the module.
        vui::Messages::takeShown();
        const shell::ActionSpec &def = *shell::findAction(QStringLiteral("Sys_WarehouseSet"));
        // With its table renamed, the module fails on its query while its library and entry are
        // still found.
        s.db->exec(QStringLiteral("ALTER TABLE Warehouse RENAME TO Warehouse_gone"));
        // Called says that the entry ran, not that its window opened, so the result is the same as
        // for a success.
        QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::Called);
        // The window is still closing: neither the action's guard nor the bringing forward finds it.
        QVERIFY(!w.ShowExistForm(QStringLiteral("frmWarehouse")));
        // The failed window goes away through the event loop, so the test polls for it instead of
        // checking once.
        QTRY_VERIFY(w.mdiArea()->subWindowList().isEmpty());
        QTest::qWait(20); // what the main window queued after the entry has run
        QVERIFY(w.mdiArea()->subWindowList().isEmpty());
        const QStringList shown = vui::Messages::takeShown();
        QCOMPARE(shown.size(), 1);
        // The kind of message is fixed, but the text after it comes from the failed query, so just
        // the beginning is compared.
        QVERIFY2(shown.at(0).startsWith(QLatin1String("Except|")), qPrintable(shown.at(0)));

        s.db->exec(QStringLiteral("ALTER TABLE Warehouse_gone RENAME TO Warehouse"));
        QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::Called);
        // Gives the queued bringing forward time to run, so the checks below see the final state
        // of the window.
        QTest::qWait(20);
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);
        QVERIFY(w.mdiArea()->subWindowList().at(0)->isVisible());
        QCOMPARE(vui::Messages::takeShown(), QStringList());
        QCOMPARE(w.OpenModule(def), TfrmScanMain::Launch::FoundOpen);
    }

    // The first show: the rights pass, the data module's tables, the user in the status bar.
    void firstShow()
    {
        Session s(QStringLiteral("sqlite"));
        // The blanks around the name are deliberate: the login must still count as the
        // administrator, and the status bar must show it trimmed.
        setLogin(QStringLiteral(" kover "), 1);
        ProbeMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.StatusPanel0->text(), QStringLiteral("用户 : kover"));
        QCOMPARE(enabledActions(w), allActionNames());
        for (vds::DataSet *ds :
             {s.dm.At_Workgroup, s.dm.At_User, s.dm.At_Lines, s.dm.At_ProductType, s.dm.At_Warehouse})
            QVERIFY2(ds->isOpen(), qPrintable(ds->objectName()));
        // The first show marks the user online exactly once.
        QCOMPARE(w.statusCalls, QList<bool>{true});
        // This panel is filled some time after the show, so it is polled, and the test asks for
        // some text rather than a certain one.
        QTRY_VERIFY(!w.StatusPanel1->text().isEmpty());
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // Exit and closing ask first; on Yes the program ends. When marking the user offline fails (shown first) the exit
    // command ends it all the same, closing the window keeps it open.
    void exitAndClose_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<bool>("failOffline");
        QTest::newRow("exit") << false << false;
        QTest::newRow("exit, offline fails") << false << true;
        QTest::newRow("close") << true << false;
        QTest::newRow("close, offline fails") << true << true;
    }
    void exitAndClose()
    {
        QFETCH(bool, byClose);
        QFETCH(bool, failOffline);
        ProbeMain w;
        w.failOffline = failOffline;
        w.show();
        // Both ways of ending run through the same steps below, so the expected differences are
        // confined to the value of ends.
        auto choose = [&] {
            if (byClose)
                w.close();
            else
                w.action(QStringLiteral("Exit"))->trigger();
        };
        const QString question = QStringLiteral("退出|真的要退出系统吗?");

        // The first round declines. Nothing may have changed afterwards, because the second round
        // goes on with the same window.
        vui::Messages::pushAnswers({vui::Answer::No});
        choose();
        QCOMPARE(vui::Messages::takeShown(), QStringList{question});
        QVERIFY(w.isVisible());
        QVERIFY(!w.isTerminating());

        vui::Messages::pushAnswers({vui::Answer::Yes});
        choose();
        QStringList shown{question};
        // The user is marked offline after the Yes, so the error follows the question in the list
        // of messages.
        if (failOffline)
            shown.append(QStringLiteral("Except|连接失败"));
        QCOMPARE(vui::Messages::takeShown(), shown);
        QCOMPARE(w.statusCalls.last(), false);
        // Of the four rows, just closing the window with a failing database keeps the program
        // running; the exit command ends it in spite of the error.
        const bool ends = !(byClose && failOffline);
        QCOMPARE(w.isTerminating(), ends);
        QCOMPARE(w.isVisible(), !ends);
    }

    // Ending the program gives every open module window its own close question after the exit question; the user's
    // Cancel there keeps the program (and the window) open, as closing that window alone would.
    void exitAsksOpenWindows_data()
    {
        QTest::addColumn<bool>("byClose");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("exit, cancel") << false << int(vui::Answer::Cancel) << false;
        QTest::newRow("exit, save") << false << int(vui::Answer::Yes) << true;
        QTest::newRow("close, cancel") << true << int(vui::Answer::Cancel) << false;
        QTest::newRow("close, do not save") << true << int(vui::Answer::No) << true;
    }
    void exitAsksOpenWindows()
    {
        QFETCH(bool, byClose);
        QFETCH(int, answer);
        QFETCH(bool, ends);
        ProbeMain w;
        w.show();
        // This window has no close question of its own. It shows that such windows add no message
        // and do not stop the exit.
        auto *plain = newForm("frmPlain");
        vframe::showForm(w.hostContext(), plain, true);
        // A guarded pointer, because the form may be deleted when the program ends.
        QPointer<MemoForm> form(new MemoForm);
        vframe::showForm(w.hostContext(), form, true);
        // The typed text puts the memo's data set into editing, without which the form would close
        // without asking.
        form->memo->setFocus();
        QTest::keyClicks(form->memo, QStringLiteral("memo 7"));
        vui::Messages::takeShown();

        // Answers are taken in order: the first Yes is for the exit question, the second answer
        // for the question of the memo window.
        vui::Messages::pushAnswers({vui::Answer::Yes, vui::Answer(answer)});
        if (byClose)
            w.close();
        else
            w.action(QStringLiteral("Exit"))->trigger();
        QCOMPARE(vui::Messages::takeShown(), (QStringList{QStringLiteral("退出|真的要退出系统吗?"),
                                                          QStringLiteral("提示|单据还未保存，是否现在保存？")}));
        QCOMPARE(w.isTerminating(), ends);
        QCOMPARE(w.isVisible(), !ends);
        // Once the program has ended, the form may be gone; the checks below apply to the rows
        // that cancel.
        if (ends)
            return;
        QVERIFY(form && form->isVisible());
        // Cancel neither stores nor reverts the row, so the typed text must still be there.
        QCOMPARE(form->memo->text(), QStringLiteral("memo 7"));
    }

    // The own commands that only speak.
    void ownMessages()
    {
        TfrmScanMain w;
        w.action(QStringLiteral("acUpdate"))->trigger();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|连接服务器失败！")});
        // The button has the same caption as the action but its own handler, which is why its
        // message differs from the one above.
        w.toolButton(QStringLiteral("tbUpdate"))->click();
        QCOMPARE(vui::Messages::takeShown(), QStringList{QStringLiteral("Velmora|服务器暂未提供在线升级功能！")});
        // These commands are checked for staying silent, nothing more.
        for (const char *none : {"Tool_DBBackup", "Tool_DBRestore", "Order_BarcodePrint", "actHelp"})
            w.action(QString::fromLatin1(none))->trigger();
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // The report designer is the program "caldor" beside this one, started without waiting; a missing one is
    // reported.
    void reportDesigner()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The program name is appended directly to this path, so it has to end in a slash. init()
        // empties it again after the test.
        ExePath = dir.path() + QLatin1Char('/');
        TfrmScanMain w;
        QVERIFY(!w.StartReportDesigner());
        QCOMPARE(vui::Messages::takeShown(),
                 QStringList{QStringLiteral("提示|无法启动报表设计程序：%1/caldor").arg(dir.path())});

        QFile script(dir.filePath(QStringLiteral("caldor")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch started\n");
        // Closed before the start, so that the whole script is on disk when it is run.
        script.close();
        // Without the execute permission the system would refuse to start the script.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        w.action(QStringLiteral("Sys_ReportDesign"))->trigger();
        // The script creates this file in its working directory, so finding it here shows both
        // that the program ran and that it ran in its own folder. It is polled because the start
        // does not wait.
        QTRY_VERIFY(QFile::exists(dir.filePath(QStringLiteral("started"))));
        QCOMPARE(vui::Messages::takeShown(), QStringList());
    }

    // Tab in an MDI child moves to the child's next control, out of a grid too.
    void tabInChild()
    {
        TfrmScanMain w;
        w.show();
        w.activateWindow();
        // Keyboard focus is given to widgets of the active window, so the focus checks below
        // depend on this.
        QVERIFY(QTest::qWaitForWindowActive(&w));

        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmTabProbe"));
        auto *lay = new QVBoxLayout(form);
        auto *first = new QLineEdit(form);
        auto *rows = new vds::DataSet(form);
        rows->addField(QStringLiteral("Code"), vds::FieldType::String);
        rows->createDataSet();
        for (const char *code : {"A", "B"}) {
            rows->append();
            rows->setValue(QStringLiteral("Code"), QString::fromLatin1(code));
            rows->post();
        }
        auto *grid = new vgrid::Grid(form);
        // Both columns show the same field; the second is there so that Tab has another cell to go
        // to within the row.
        grid->addColumn(QStringLiteral("col_Code"), QStringLiteral("Code"), QStringLiteral("编码"));
        grid->addColumn(QStringLiteral("col_Other"), QStringLiteral("Code"), QStringLiteral("编码2"));
        grid->setDataSet(rows);
        auto *last = new QLineEdit(form);
        // Qt's default Tab order follows the creation of the widgets: first, grid, last. The
        // layout puts them in the same order.
        lay->addWidget(first);
        lay->addWidget(grid);
        lay->addWidget(last);
        vframe::showForm(w.hostContext(), form, true);

        grid->view()->setFocus();
        QTRY_VERIFY(grid->view()->hasFocus());
        // No row is being edited, so a single Tab leaves the grid without visiting its second
        // column.
        QTest::keyClick(grid->view(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), last);
        // After the last control, Tab wraps round to the first one of the same child and does not
        // leave for the main window.
        QTest::keyClick(last, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        // While its rows are edited, Tab moves between the grid's cells, and leaves it after the last one.
        grid->setFocusedColumn(grid->columnByName(QStringLiteral("col_Code")));
        // The last row is chosen so that no further cell follows its second column; the second Tab
        // below therefore has to leave the grid.
        rows->last();
        rows->edit();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(grid->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(grid->focusedColumn()->objectName(), QStringLiteral("col_Other"));
        // The focus has moved since the previous key, so the receiving widget is looked up again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), last);
        // Outside an MDI child Tab is left alone.
        QLineEdit outside(&w);
        // A widget created after its parent was shown stays hidden until it is shown itself, and a
        // hidden one cannot take the focus.
        outside.show();
        outside.setFocus();
        QTRY_VERIFY(outside.hasFocus());
        QTest::keyClick(&outside, Qt::Key_Tab);
        // Just one thing is required here: Tab must not carry the focus into the MDI child.
        QVERIFY(!form->isAncestorOf(QApplication::focusWidget()));
    }
};

// Supplies main() with a QApplication, which has to exist before the tests build their first
// widget.
QTEST_MAIN(TestScanMain)
#include "tst_scanmain.moc"
