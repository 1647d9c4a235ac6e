#pragma once

// The numeric codes that several windows store, test or show, with the captions the windows show for them.
//
// Stored codes and the codes a scan check only computes in memory are separate types: the stored enums hold only
// values that may be written to the database, and the judged states (JudgedStock, JudgedQC, JudgedRepair) can reach
// a column only through storable(), which refuses the in-memory values. Anything writing a state column should take
// the stored enum and write dbValue() of it.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace codes {

template <typename E> constexpr int dbValue(E code)
{
    return static_cast<int>(code);
}

// ---- Product.Status, Carton.Status: stock state -------------------------------------------------------------------

enum class ProductStatus : std::uint8_t { Unknown = 0, InStock = 1, Delivered = 2 };

// What a stock or repair window decides with: the stored state, or one it computes while checking a scanned product.
enum class JudgedStock : std::uint8_t {
    Unknown = 0,
    InStock = 1,
    Delivered = 2,
    PendingStockIn = 3,  // stored 0 and in a stock-in voucher not yet submitted
    PendingStockOut = 4, // stored 1 and in a stock-out voucher not yet submitted
    OtherWarehouse = 5,  // stored 1 but lying in another warehouse than the voucher's
    PendingTransfer = 6, // stored 1 and in a transfer not yet submitted
};

std::optional<ProductStatus> productStatusFromDb(int value);
JudgedStock judged(ProductStatus status);
std::optional<ProductStatus> storable(JudgedStock state);
// "未知", "在库", "出库"; empty for any other value.
QString productStatusCaption(int value);

// ---- QCStatus of products, cartons and pallets; QCRecord.QCResult --------------------------------------------------

enum class QCStatus : std::uint8_t { Unchecked = 0, Good = 1, Rework = 2, Scrap = 3, Other = 4, Exempt = 255 };

enum class JudgedQC : std::uint8_t {
    Unchecked = 0,
    Good = 1,
    Rework = 2,
    Scrap = 3,
    Other = 4,
    PendingCheck = 254, // a quality check record of the barcode is not yet submitted
    Exempt = 255,
};

std::optional<QCStatus> qcStatusFromDb(int value);
JudgedQC judged(QCStatus status);
std::optional<QCStatus> storable(JudgedQC state);
// "未检查", "良品", "返修", "报废", "其它", "免检"; empty for any other value.
QString qcStatusCaption(int value);

// Bad for the stock rules NG_In and NG_Out: 2 or more, but never the exempt 255.
constexpr bool countsAsBad(int qcStatus)
{
    return qcStatus >= 2 && qcStatus != 255;
}

// ---- Product.RepairStatus -------------------------------------------------------------------------------------------

enum class RepairStatus : std::uint8_t {
    Normal = 0,
    WaitingRepair = 1,
    WaitingAudit = 2,
    Repaired = 3,
    Stopped = 4,
    WaitingTrack = 5,
};

enum class JudgedRepair : std::uint8_t {
    Normal = 0,
    WaitingRepair = 1,
    WaitingAudit = 2,
    Repaired = 3,
    Stopped = 4,
    WaitingTrack = 5,
    PendingApplication = 254, // the barcode is in a repair application not yet submitted
};

std::optional<RepairStatus> repairStatusFromDb(int value);
JudgedRepair judged(RepairStatus status);
std::optional<RepairStatus> storable(JudgedRepair state);
// "正常" also for every value not listed.
QString repairStatusCaption(int value);

// Carton.RepairStatus has captions of its own (1 "申请维修", 2 "维修完成", 3 "审核完成"); other values show nothing.
QString cartonRepairStatusCaption(int value);

// ---- Device test result, repair result ----

enum class TestResult : std::uint8_t { Normal = 0, ExceedsValue = 1, ExceedsDifference = 2, ExceedsBoth = 3 };
QString testResultCaption(int value);
// Windows draw these in red.
constexpr bool testResultIsAlarm(int value)
{
    return value >= 1 && value <= 3;
}

// RepairResultMain.RepairResult: the result window's choice list index + 1.
enum class RepairResult : std::uint8_t { Good = 1, Scrap = 2, Stopped = 3, Other = 4 };
QString repairResultCaption(int value);

// ---- Approval states ------------------------------------------------------------------------------------------------

// AuditingStatus of OrderMain and the four repair bill headers.
enum class AuditingStatus : std::uint8_t {
    NotAudited = 0,
    Auditing = 1,
    CancelledAudit = 249,
    Voided = 250,
    Reenabled = 251,
    Returned = 252,
    Resubmitted = 253,
    Exempt = 254,
    Audited = 255,
};
QString auditingStatusCaption(int value);

// A submitted bill that is exempt from approval or fully approved.
constexpr bool billTakesEffect(int resumited, int auditingStatus)
{
    return resumited == 1 && (auditingStatus == 254 || auditingStatus == 255);
}

// AuditingRecord.AuditingStatus: one approval given.
enum class AuditRecordStatus : std::uint8_t {
    Invalid = 0,
    Normal = 1,
    Repaired = 248,
    Cancelled = 249,
    Voided = 250,
    Enabled = 251,
    Returned = 252,
    Resubmitted = 253,
    Exempt = 254,
    Final = 255,
};
QString auditRecordStatusCaption(int value);

// ---- BarcodeList.Status ---------------------------------------------------------------------------------------------

enum class BarcodeStatus : std::uint8_t { Unused = 0, Used = 1, Voided = 250 };
// "未用", "已用", "作废"; the barcode browser's filter says "在用" for 1 (inFilter).
QString barcodeStatusCaption(int value, bool inFilter = false);

// ---- ScanMode and CheckMode -----------------------------------------------------------------------------------------

// The radio index a window scans by; CheckMode is what the detail rows and QCRecord store (ScanMode + 1).
enum class ScanMode : std::uint8_t { Product = 0, Carton = 1, Pallet = 2, Batch = 3 };

constexpr int checkModeOf(ScanMode mode)
{
    return static_cast<int>(mode) + 1;
}
std::optional<ScanMode> scanModeFromIndex(int radioIndex);
std::optional<ScanMode> scanModeOfCheckMode(int checkMode);
// "按产品", "按包装箱", "按货架", "按生产批号"; the quality check browser appends "录入".
QString scanModeCaption(ScanMode mode);
QString checkModeCaption(int checkMode);

// ---- Approval flow bill kinds ---------------------------------------------------------------------------------------

enum class AuditBillKind : std::int16_t { RepairApplication = 100, RepairResult = 101 };
QString auditBillKindCaption(int kind);
// "[100]": how AFGroup.ForBillList holds a kind.
QString auditBillToken(int kind);

// ---- Numbers of the rights-controlled functions (PowerList.FuncName) and bill types ---------------------------------

namespace RightsModuleId {
constexpr int Customers = 200;
constexpr int Warehouses = 201;
constexpr int Products = 202;
constexpr int Lines = 205;
constexpr int FaultTexts = 206;
constexpr int SysParam = 207;
constexpr int Users = 208;
constexpr int Workgroups = 209;
constexpr int AuditFlows = 210;
constexpr int FieldDefine = 211;
constexpr int ReportDesigner = 212;
constexpr int ChangePassword = 213;
constexpr int SysLogView = 214;
constexpr int UserStatus = 215;
// One number for two functions: "设备基本资料" and "单据审批中心". A grant on it applies to both.
constexpr int Devices = 217;
constexpr int AuditCentre = 217;
constexpr int Orders = 300;
constexpr int BarcodePrint = 301;
constexpr int Barcodes = 302;
constexpr int ProductEntry = 400;
constexpr int CartonEntry = 401;
constexpr int Packing = 402;
constexpr int PalletEntry = 403;
constexpr int QualityCheck = 404;
constexpr int UserData = 407;
constexpr int DeviceData = 408;
constexpr int OtherData = 409;
constexpr int StockIn = 500;
constexpr int StockOut = 501;
constexpr int Transfer = 502;
constexpr int RepairApplication = 600;
constexpr int RepairResult = 601;
constexpr int RepairTrack = 602;
constexpr int ToRepairList = 603;
constexpr int RepairCharge = 604;
constexpr int FirstReport = 700; // 700..708 are the reports
constexpr int LastReport = 708;
constexpr int DbBackup = 800;
constexpr int DbRestore = 801;
// The format editor's preview draws numbers from this counter key.
constexpr int PreviewCounter = 0;
} // namespace RightsModuleId

// The bill types that number their bills (BillID counter keys) and approval records' Typeid: the bills' own
// rights numbers.
namespace BillType {
constexpr int Order = RightsModuleId::Orders;
constexpr int StockIn = RightsModuleId::StockIn;
constexpr int StockOut = RightsModuleId::StockOut;
constexpr int Transfer = RightsModuleId::Transfer;
constexpr int RepairApplication = RightsModuleId::RepairApplication;
constexpr int RepairResult = RightsModuleId::RepairResult;
constexpr int RepairTrack = RightsModuleId::RepairTrack;
constexpr int RepairCharge = RightsModuleId::RepairCharge;
} // namespace BillType

// ---- Other shared codes ---------------------------------------------------------------------------------------------

// ProductType.TimeUnit of WarrantyPeriod.
enum class TimeUnit : std::uint8_t { Days = 0, Months = 1, Years = 2 };

// SysParam.NG_In and NG_Out: what a stock voucher does with a bad product.
enum class NgMode : std::uint8_t { Allow = 0, Ask = 1, Refuse = 2 };

// SysParam.WarrantyPeriodMode: where a shipped product's warranty starts.
enum class WarrantyPeriodMode : std::uint8_t { BillDate = 1, ProductDate = 2, CurrentRow = 3 };

// UserColumnsDetail.DataSource.
enum class FieldDataSource : std::uint8_t { UserInput = 0, ChoiceList = 1, DeviceData = 2, OtherData = 3 };
QString fieldDataSourceCaption(int value);
// Device and other data feed only the tables Product and ProductInfo.
bool fieldDataSourceAllowed(const QString &table, int value);

// UserColumnsDetail.ExceedNormalValue and ExceedDValue.
enum class ExceedAction : std::uint8_t { SaveSilently = 0, WarnAndSave = 1, UserChooses = 2, RefuseSave = 3 };
QString exceedActionCaption(int value);

// ---- Rights ----

// Captions of the seven rights in TRightFlags order (token "[k]" is index k-1): "添加" .. "启用".
QString rightCaption(int index);

// ---- The built-in catalogue of rights-controlled functions (PowerList) ----
//
// Header-only (constexpr data) so the schema can seed PowerList from it without linking this library. The install
// writes only the flags that differ from the column defaults (the six data rights on, Enable off), so category rows
// carry the defaults too, and a window function (Enable on) keeps its data flags although the workgroups window
// offers it nothing but Enable.

struct CatalogueRow
{
    int row;             // Autoid and OrderId of the installed row (1..53)
    int parentRow;       // the category's row; a category row holds its own
    int funcId;          // RightsModuleId; 0 for a category row (FuncName "0")
    const char *caption; // Text_SimChinese, UTF-8
    // Which rights exist for the function (PowerList bAdd .. bEnable).
    bool bAdd, bDelete, bModify, bQuery, bExport, bPrint, bEnable;
    const char *defaultValue; // rights held while a workgroup's RightList has no entry: none granted by default

    constexpr bool isCategory() const { return funcId == 0; }
    constexpr bool isWindowFunction() const { return !isCategory() && bEnable; }
};

namespace detail {

constexpr CatalogueRow category(int row, const char *caption)
{
    return {row, row, 0, caption, true, true, true, true, true, true, false, ""};
}
constexpr CatalogueRow data(int row, int parent, int id, const char *caption)
{
    return {row, parent, id, caption, true, true, true, true, true, true, false, ""};
}
// 207, 212, 213: settings-type functions, opened with the Enable right.
constexpr CatalogueRow window(int row, int parent, int id, const char *caption)
{
    return {row, parent, id, caption, true, true, true, true, true, true, true, ""};
}
// 209: everything but add.
constexpr CatalogueRow noAdd(int row, int parent, int id, const char *caption)
{
    return {row, parent, id, caption, false, true, true, true, true, true, false, ""};
}
// Views and reports: no add, delete or modify.
constexpr CatalogueRow viewOnly(int row, int parent, int id, const char *caption)
{
    return {row, parent, id, caption, false, false, false, true, true, true, false, ""};
}

inline constexpr std::array<CatalogueRow, 53> kCatalogue{{
    category(1, "系统管理"),
    data(2, 1, 200, "客户基本资料"),
    data(3, 1, 201, "仓库基本资料"),
    data(4, 1, 202, "产品基本资料"),
    data(5, 1, 205, "拉线基本资料"),
    data(6, 1, 217, "设备基本资料"),
    data(7, 1, 206, "故障现象及原因"),
    window(8, 1, 207, "系统参数"),
    data(9, 1, 208, "用户管理"),
    noAdd(10, 1, 209, "工作组及权限"),
    data(11, 1, 210, "单据审批流程"),
    data(12, 1, 211, "数据表列字义"),
    window(13, 1, 212, "报表设计中心"),
    data(14, 1, 217, "单据审批中心"),
    window(15, 1, 213, "用户密码修改"),
    viewOnly(16, 1, 214, "操作日志查询"),
    viewOnly(17, 1, 215, "用户使用状况"),
    category(18, "订单管理"),
    data(19, 18, 302, "产品条码管理"),
    data(20, 18, 300, "生产订单管理"),
    data(21, 18, 301, "产品条码打印"),
    category(22, "数据采集"),
    data(23, 22, 400, "产品录入"),
    data(24, 22, 401, "包装箱录入"),
    data(25, 22, 402, "产品装箱"),
    data(26, 22, 403, "货架录入"),
    data(27, 22, 404, "质量检查"),
    data(28, 22, 407, "用户数据"),
    data(29, 22, 408, "设备数据"),
    data(30, 22, 409, "其它数据"),
    category(31, "仓库管理"),
    data(32, 31, 500, "产品入库"),
    data(33, 31, 501, "产品出库"),
    data(34, 31, 502, "仓库调拨"),
    category(35, "维修管理"),
    data(36, 35, 600, "维修申请单"),
    data(37, 35, 601, "维修结果单"),
    data(38, 35, 602, "维修跟踪单"),
    data(39, 35, 604, "维修收费单"),
    viewOnly(40, 35, 603, "待维修物品清单"),
    category(41, "报表中心"),
    viewOnly(42, 41, 700, "生产日报表"),
    viewOnly(43, 41, 701, "质量检查报表"),
    viewOnly(44, 41, 702, "产品库存报表"),
    viewOnly(45, 41, 703, "产品出货汇总表"),
    viewOnly(46, 41, 704, "不良问题汇总表"),
    viewOnly(47, 41, 705, "检验合格率报表"),
    viewOnly(48, 41, 706, "产品维修频率报表"),
    viewOnly(49, 41, 707, "产品销售分布报表"),
    viewOnly(50, 41, 708, "产品质量跟踪"),
    category(51, "其它"),
    data(52, 51, 800, "数据库备份"),
    data(53, 51, 801, "数据库恢复"),
}};

} // namespace detail

inline const std::vector<CatalogueRow> &rightsCatalogue()
{
    static const std::vector<CatalogueRow> rows(detail::kCatalogue.begin(), detail::kCatalogue.end());
    return rows;
}

} // namespace codes
