/*
 * Holds the main window's actions, menus, tool bar and customisation menu as constant tables. The
 * action table is the centre: menu items and tool buttons name its rows, the customisation menu
 * names tool buttons in turn, and findAction turns a name into its row, from which the rights pass
 * takes right id and check kind. Each table is built on first use and then stays unchanged, so
 * references and pointers into it remain valid. Nothing here checks the names against each other,
 * so a rename has to be carried into each table that mentions it.
 */
#include "actiontable.h"

#include <QHash>

namespace shell {

namespace {

// L marks rows that open a library window, N rows with no command behind them.
constexpr Command L = Command::Library;
constexpr Command N = Command::Nothing;
using P = Pattern;

// Makes a row for an action that opens no library window: library and entry are empty strings, not
// null, and the pattern is None. The rights pass treats such a row like the others, so
// Sys_UserStatus with right 215 and kind 3 needs Add or Query.
ActionSpec own(const char *name, const char *caption, Command command, const char *guard, int rightId, int kind)
{
    return {name, caption, command, "", "", P::None, guard, rightId, kind};
}

} // namespace

// The function-local static is filled on the first call, and the language guarantees that this
// happens once even with several threads. Callers share the one vector; findAction keeps addresses
// of its elements, so it must not grow or be reordered afterwards.
const std::vector<ActionSpec> &actionTable()
{
    // Values go by position, in the order of ActionSpec: Warehouse_In opens DllWarehouseVoucher
    // from Nuvrel with pattern C, looks for frmWarehouseVoucher first, and has right 500 checked
    // as kind 1, Add. Jorvel_WarehouseIn shares right 500 with kind 2, so one module id covers
    // both, by Add and by Query. The last two values are both int, so swapping them compiles
    // without complaint. With kind 0 the rights pass enables an action only for the administrator
    // login; Exit is the exception.
    static const std::vector<ActionSpec> table = {
        {"Sys_Fennix", "用户管理", L, "Fennix", "DllUser", P::A, "frmUserMain", 208, 1},
        {"Sys_Workgroup", "工作组及权限", L, "Fennix", "DllWorkgroup", P::A, "frmGroupPower", 209, 3},
        {"Sys_CustomerList", "客户基本资料", L, "Zentil", "DllCustomerList", P::B, "frmClientList", 200, 1},
        {"Sys_ProductLine", "拉线基本资料", L, "Zentil", "DllProductLine", P::B, "frmProductLine", 205, 1},
        {"Sys_EloadcellScale", "设备基本资料", L, "Zentil", "DllEloadcellScale", P::A, "frmEloadcellScale", 0, 0},
        {"Sys_ErrorMessage", "故障现象及原因", L, "Zentil", "DllErrorMessage", P::B, "frmErrorMessage", 206, 1},
        {"Jorvel_BarcodeList", "产品条码管理", L, "Jorvel", "DllBarcodeList", P::A, "frmBarcodeListRecord", 302, 2},
        {"Sys_ProductTypeSet", "产品设置", L, "Zentil", "DllProductType", P::B, "frmProductType", 202, 1},
        {"Sys_WarehouseSet", "仓库设置", L, "Zentil", "DllWarehouseList", P::B, "frmWarehouse", 201, 1},
        {"Sys_Param", "系统参数", L, "Zentil", "DllSysParam", P::B, "frmSysParam", 207, 5},
        {"Sys_Kestrin", "单据审批流程", L, "Kestrin", "DllKestrin", P::B, "frmAFMain", 210, 3},
        {"Sys_AuditingList", "单据审核中心", L, "Jorvel", "DllAuditingList", P::A, "frmAuditingList", 217, 3},
        // Its function offers nothing but the Enable right: checked by Add, nobody could ever open it.
        own("Sys_ReportDesign", "报表设计中心", Command::ReportDesigner, "", 212, 5),
        {"Sys_FieldDefine", "数据表列定义", L, "Quillan", "DllFieldDefine", P::B, "frmFieldDefine", 211, 1},
        {"Sys_ChangePassword", "修改密码", L, "Dravok", "DllDravok", P::G, "frmDravokMain", 213, 5},
        {"Sys_LogView", "日志查询", L, "Jorvel", "DllSysLog", P::A, "frmSysLog", 214, 3},
        {"Data_Product", "产品录入", L, "Yarvik", "DllProductInput", P::B, "frmProductInput", 400, 1},
        {"Warehouse_In", "产品入库", L, "Nuvrel", "DllWarehouseVoucher", P::C, "frmWarehouseVoucher", 500, 1},
        {"Warehouse_Out", "产品出库", L, "Nuvrel", "DllDeliveryVoucher", P::C, "frmDeliveryVoucher", 501, 1},
        {"Jorvel_OrderList", "生产订单管理", L, "Jorvel", "DllOrderList", P::A, "frmOrderList", 300, 2},
        {"Jorvel_ProductList", "产品一览表", L, "Jorvel", "DllProductList", P::A, "frmProductList", 400, 2},
        {"Jorvel_CartonList", "产品装箱记录管理", L, "Jorvel", "DllCartonList", P::A, "frmCartonList", 402, 2},
        {"RPT_DayReport", "生产日报表", L, "Report", "DllDayReport", P::A, "frmDayReport", 700, 2},
        {"Jorvel_QCRecord", "质量检查记录管理", L, "Jorvel", "DllQCRecord", P::A, "frmQCRecord", 404, 2},
        {"RPT_QCReport", "质量检查报表", L, "Report", "DllQCReport", P::A, "frmQCReport", 701, 2},
        {"RPT_CurrentStock", "产品库存报表", L, "Report", "DllCurrentStock", P::A, "frmCurrentStock", 702, 2},
        {"Jorvel_WarehouseIn", "产品入库单管理", L, "Jorvel", "DllWarehouseInRecord", P::A, "frmWarehouseInRecord", 500,
         2},
        {"Jorvel_WarehouseOut", "产品出库单管理", L, "Jorvel", "DllWarehouseOutRecord", P::A, "frmWarehouseOutRecord",
         501, 2},
        {"RPT_SalesSummary", "出货月报表", L, "Report", "DllSalesSummary", P::A, "frmSalesSummary", 703, 2},
        {"RPT_BadSummary", "不良问题汇总表", L, "Report", "DllBadSummary", P::A, "frmBadSummary", 704, 2},
        own("Tool_DBBackup", "数据库备份", N, "", 800, 5),
        own("Tool_DBRestore", "数据库恢复", N, "", 801, 5),
        own("Sys_UserStatus", "用户使用状况", Command::UserStatus, "frmUserStatus", 215, 3),
        own("Exit", "退出系统", Command::Exit, "", 0, 0),
        {"Data_Carton", "包装箱录入", L, "Yarvik", "DllCartoncodeUpdate", P::D, "frmCartoncodeUpdate", 401, 1},
        {"Data_Packing", "产品装箱", L, "Yarvik", "DllCartonInput", P::D, "frmCartonInput", 402, 1},
        {"Data_Pallet", "货架录入", L, "Yarvik", "DllPalletInput", P::D, "frmPalletInput", 403, 1},
        {"Data_QualityControl", "质量检查", L, "Pextor", "DllQualityControl", P::E, "frmQualityControl", 404, 1},
        {"Order_Input", "生产订单录入", L, "Halvix", "DllOrderInput", P::D, "frmOrderInput", 300, 1},
        own("Order_BarcodePrint", "产品条码打印", N, "", 301, 1),
        {"Repair_Request", "维修单录入", L, "Morvath", "DllRepairBill", P::C, "frmRepairBill", 600, 1},
        {"Repair_Result", "维修结果录入", L, "Morvath", "DllRepairResultBill", P::C, "frmRepairResult", 601, 1},
        {"Repair_Track", "维修跟踪单录入", L, "Morvath", "DllRepairTrackBill", P::C, "frmRepairTrack", 602, 1},
        {"actChangeWarehouse", "仓库调拨", L, "Nuvrel", "DllChangeWarehouse", P::C, "frmChangeWarehouse", 502, 1},
        {"Jorvel_ChangeWarehouse", "仓库调拨单管理", L, "Jorvel", "DllChangeWarehouseRecord", P::A,
         "frmChangeWarehouseRecord", 0, 0},
        {"Jorvel_Repair", "维修申请单管理", L, "Jorvel", "DllRepairRecord", P::A, "frmRepairRecord", 600, 2},
        {"Jorvel_RepairResult", "维修结果单管理", L, "Jorvel", "DllRepairResultRecord", P::A, "frmRepairResultRecord",
         601, 2},
        {"RPT_PassRate", "检验合格率汇总表", L, "Report", "DllPassRate", P::A, "frmPassRate", 705, 2},
        {"RPT_RepairFrequency", "产品维修频率报表", L, "Report", "DllRepairFrequency", P::A, "frmRepairFrequency", 706,
         2},
        {"RPT_SalesDistribution", "产品销售分布报表", L, "Report", "DllSalesDistribution", P::A, "frmSalesDistribution",
         707, 2},
        {"RPT_ProductInfo", "产品质量跟踪", L, "Report", "DllProductInfo", P::F, "frmProductInfo", 708, 2},
        {"Repair_Charge", "维修收费单录入", L, "Morvath", "DllRepairChargeBill", P::C, "frmRepairCharge", 604, 1},
        {"Jorvel_RepairList", "待维修物品清单", L, "Jorvel", "DllToRepairList", P::A, "frmToRepairList", 603, 3},
        {"Jorvel_RepairTrack", "维修跟踪单管理", L, "Jorvel", "DllRepairTrackRecord", P::A, "frmRepairTrackRecord", 602,
         2},
        own("actHelp", "帮助文档", N, "", 0, 0),
        own("acUpdate", "在线升级", Command::Update, "", 0, 0),
        own("actAbout", "关于", Command::About, "frmAbout", 0, 0),
        {"Jorvel_RepairCharge", "维修收费单管理", L, "Jorvel", "DllRepairChargeRecord", P::A, "frmRepairChargeRecord",
         0, 0},
        {"Order_BarcodeList", "产品条码管理", L, "Halvix", "DllBarcode", P::C, "frmBarcodeList", 300, 1},
        {"Data_Weigh", "产品称重", L, "Yarvik", "DllGetWeigh", P::A, "frmGetWeigh", 0, 0},
        {"Data_Device", "设备数据", L, "Yarvik", "DllDeviceData", P::A, "frmDeviceData", 408, 1},
        {"Data_User", "用户数据", L, "Yarvik", "DllUserData", P::A, "frmUserData", 407, 1},
        {"Data_Other", "其它数据", L, "Yarvik", "DllOtherData", P::A, "frmOtherData", 409, 1},
        {"Jorvel_DeviceData", "设备数据记录管理", L, "Jorvel", "DllDeviceData", P::A, "frmDeviceDataRecord", 408, 2},
    };
    return table;
}

// Uses an index made from the action table on the first call. Stored keys and the asked name are
// both upper-cased, so sys_param and SYS_PARAM reach the same row, and ApplyActionRights can pass
// names it has already upper-cased.
const ActionSpec *findAction(const QString &name)
{
    static const QHash<QString, const ActionSpec *> byName = [] {
        QHash<QString, const ActionSpec *> h;
        // The loop variable must stay a reference: the address of a copy would dangle once the
        // loop moves on. Names that differ only in case would share a key, and the later row would
        // win.
        for (const ActionSpec &a : actionTable())
            h.insert(a.objectName().toUpper(), &a);
        return h;
    }();
    // The null for an unknown name needs a test before use, as in GetActionRightId, which turns it
    // into right 0 and kind 0.
    return byName.value(name.toUpper(), nullptr);
}

const std::vector<MenuSpec> &menuTable()
{
    // An item with one value leaves caption null and so shows its action's caption; a second value
    // replaces it in this menu only: Sys_WarehouseSet is 仓库设置 in the action table but 仓库基本资料 here.
    // The order is independent of the action table: Sys_CustomerList is first here, third there.
    static const std::vector<MenuSpec> menus = {
        {"mnuSystem",
         "系统管理(&S)",
         {{"Sys_CustomerList"},
          {"Sys_WarehouseSet", "仓库基本资料"},
          {"Sys_ProductTypeSet", "产品基本资料"},
          {"Sys_ProductLine"},
          {"Sys_EloadcellScale"},
          {"Sys_ErrorMessage"},
          {nullptr},
          {"Sys_Param"},
          {"Sys_Fennix"},
          {"Sys_Workgroup"},
          {"Sys_Kestrin"},
          {"Sys_FieldDefine"},
          {"Sys_ReportDesign"},
          {"Sys_AuditingList"},
          {nullptr},
          {"Sys_ChangePassword", "用户密码修改"},
          {nullptr},
          {"Sys_LogView", "操作日志查询"},
          {"Sys_UserStatus"},
          {nullptr},
          {"Exit"}}},
        {"mnuOrder", "订单管理(&O)", {{"Order_BarcodeList"}, {"Order_Input"}, {"Order_BarcodePrint"}}},
        {"mnuData",
         "数据采集(&D)",
         {{"Data_Product"},
          {"Data_Weigh"},
          {"Data_Carton"},
          {"Data_Packing"},
          {"Data_Pallet"},
          {nullptr},
          {"Data_QualityControl"},
          {nullptr},
          {"Data_User"},
          {"Data_Device"},
          {"Data_Other"}}},
        {"mnuWarehouse", "仓库管理(&W)", {{"Warehouse_In"}, {"Warehouse_Out"}, {"actChangeWarehouse"}}},
        {"mnuRepair",
         "维修管理(&E)",
         {{"Repair_Request", "维修申请单录入"},
          {"Repair_Result", "维修结果单录入"},
          {"Repair_Track"},
          {nullptr},
          {"Repair_Charge"},
          {nullptr},
          {"Jorvel_RepairList"}}},
        {"mnuRecord",
         "记录管理(&R)",
         {{"Jorvel_BarcodeList"},
          {"Jorvel_OrderList"},
          {nullptr},
          {"Jorvel_ProductList"},
          {"Jorvel_CartonList"},
          {"Jorvel_QCRecord"},
          {"Jorvel_DeviceData"},
          {nullptr},
          {"Jorvel_WarehouseIn"},
          {"Jorvel_WarehouseOut"},
          {"Jorvel_ChangeWarehouse"},
          {nullptr},
          {"Jorvel_Repair"},
          {"Jorvel_RepairResult"},
          {"Jorvel_RepairTrack"},
          {"Jorvel_RepairCharge"}}},
        {"mnuReport",
         "报表中心(&P)",
         {{"RPT_DayReport"},
          {"RPT_QCReport"},
          {"RPT_CurrentStock"},
          {"RPT_SalesSummary", "产品出货汇总表"},
          {"RPT_BadSummary"},
          {"RPT_PassRate", "检验合格率报表"},
          {"RPT_RepairFrequency"},
          {"RPT_SalesDistribution"},
          {nullptr},
          {"RPT_ProductInfo"}}},
        {"mnuSafety", "数据安全(&S)", {{"Tool_DBBackup"}, {"Tool_DBRestore"}}},
        {"mnuHelp", "帮助(&H)", {{"actHelp"}, {nullptr}, {"acUpdate"}, {nullptr}, {"actAbout"}}},
    };
    return menus;
}

const std::vector<ToolButtonSpec> &toolBarTable()
{
    // A button names an action or, with a null action, brings its own caption, as tbUpdate does.
    // The two flags are independent: tbCarton starts hidden but enabled, tbBarcodePrint shown but
    // disabled. The visible flag has to agree with the check state of the button's item in
    // toolBarMenuTable.
    static const std::vector<ToolButtonSpec> buttons = {
        {"tbOrder", "Order_Input", nullptr, true, true},
        {"tbBarcodePrint", nullptr, "产品条码打印", true, false},
        {"tbProductInput", "Data_Product", nullptr, true, true},
        {"tbCarton", "Data_Carton", nullptr, false, true},
        {"tbPacking", "Data_Packing", nullptr, true, true},
        {"tbPallet", "Data_Pallet", nullptr, true, true},
        {"tbQC", "Data_QualityControl", nullptr, true, true},
        {"tbWarehouseVoucher", "Warehouse_In", nullptr, true, true},
        {"tbDeliveryVoucher", "Warehouse_Out", nullptr, true, true},
        {"tbQualityTrack", "RPT_ProductInfo", nullptr, true, true},
        {nullptr, nullptr, nullptr, true, true},
        {"tbUpdate", nullptr, "在线升级", true, true},
        {"tbMyDefine", nullptr, "自定义", true, true},
        {"tbExit", "Exit", nullptr, true, true},
    };
    return buttons;
}

const std::vector<ToolBarItemSpec> &toolBarMenuTable()
{
    // The check states repeat the visible flags of toolBarTable: tbCarton is the one button
    // unchecked here and hidden there. tbExit has no item, so this menu offers no way to hide it.
    // Captions are written out, not taken from the action, so a change there does not reach this
    // menu: tbQualityTrack is 产品质量管理 here, while its action RPT_ProductInfo is 产品质量跟踪.
    static const std::vector<ToolBarItemSpec> items = {
        {"生产订单录入", true, "tbOrder"},
        {"产品条码打印", true, "tbBarcodePrint"},
        {nullptr, false, nullptr},
        {"产品录入", true, "tbProductInput"},
        {"包装箱录入", false, "tbCarton"},
        {"产品装箱", true, "tbPacking"},
        {"货架录入", true, "tbPallet"},
        {"质量检查", true, "tbQC"},
        {nullptr, false, nullptr},
        {"产品入库", true, "tbWarehouseVoucher"},
        {"产品出库", true, "tbDeliveryVoucher"},
        {"产品质量管理", true, "tbQualityTrack"},
        {nullptr, false, nullptr},
        {"在线升级", true, "tbUpdate"},
        {"自定义", true, "tbMyDefine"},
    };
    return items;
}

} // namespace shell
