/*
 * Turns numeric codes into captions and checks raw integers against the same tables. The FromDb
 * functions accept just the values their table lists; judged() widens a stored state to its
 * in-memory type, and storable() goes back through that check, so states that exist only in memory
 * drop out. Caption functions take raw integers and accept unlisted ones, which give an empty or a
 * fallback text.
 */
#include "codes.h"

#include <QStringList>

namespace codes {

namespace {

struct Caption
{
    int value;
    const char *text;
};

// Compares values instead of indexing, since some tables start at 1 or have gaps, such as 4 to 255
// in kQCStatus.
template <std::size_t N> QString lookup(const Caption (&table)[N], int value, const char *otherwise = "")
{
    for (const Caption &c : table) {
        if (c.value == value)
            return QString::fromUtf8(c.text);
    }
    return QString::fromUtf8(otherwise);
}

// The table doubles as the list of valid codes: the cast happens only after a match, so a new
// enumerator is rejected until it has a row. With kQCStatus, 255 gives Exempt and 254 gives
// nothing.
template <typename E, std::size_t N> std::optional<E> fromDb(const Caption (&table)[N], int value)
{
    for (const Caption &c : table) {
        if (c.value == value)
            return static_cast<E>(value);
    }
    return std::nullopt;
}

const Caption kProductStatus[] = {{0, "未知"}, {1, "在库"}, {2, "出库"}};
const Caption kQCStatus[] = {{0, "未检查"}, {1, "良品"}, {2, "返修"}, {3, "报废"}, {4, "其它"}, {255, "免检"}};
const Caption kRepairStatus[] = {{0, "正常"},     {1, "等待维修"}, {2, "等待审核"},
                                 {3, "完成维修"}, {4, "终止维修"}, {5, "等待跟踪"}};
const Caption kCartonRepairStatus[] = {{1, "申请维修"}, {2, "维修完成"}, {3, "审核完成"}};
const Caption kTestResult[] = {{0, "正常"}, {1, "超出正常值"}, {2, "超出正常差值"}, {3, "超出正常值及正常差值"}};
const Caption kRepairResult[] = {{1, "良品"}, {2, "报废"}, {3, "终止维修"}, {4, "其它"}};
const Caption kAuditingStatus[] = {{0, "未审核"},     {1, "审核中"},     {249, "取消审核"},
                                   {250, "已作废"},   {251, "重新启用"}, {252, "已退单"},
                                   {253, "重新提交"}, {254, "免审核"},   {255, "已审核"}};
const Caption kAuditRecordStatus[] = {{0, "无效审核"},   {1, "正常审核"},   {248, "单据修复"}, {249, "取消审核"},
                                      {250, "单据作废"}, {251, "单据启用"}, {252, "单据退单"}, {253, "重新提交"},
                                      {254, "免审核"},   {255, "最终审核"}};
const Caption kBarcodeStatus[] = {{0, "未用"}, {1, "已用"}, {250, "作废"}};
const Caption kCheckMode[] = {{1, "按产品"}, {2, "按包装箱"}, {3, "按货架"}, {4, "按生产批号"}};
const Caption kAuditBillKind[] = {{100, "维修申请单"}, {101, "维修结果单"}};
const Caption kFieldDataSource[] = {{0, "用户录入"}, {1, "选择列表"}, {2, "设备数据"}, {3, "其它数据"}};
const Caption kExceedAction[] = {
    {0, "不提示且保存记录"}, {1, "弹出警告并继续保存"}, {2, "由用户选择操作方式"}, {3, "禁止用户保存记录"}};
const char *const kRightCaptions[] = {"添加", "删除", "修改", "查询", "导出", "打印", "启用"};

} // namespace

std::optional<ProductStatus> productStatusFromDb(int value)
{
    return fromDb<ProductStatus>(kProductStatus, value);
}

// The plain cast relies on both enums giving a shared state the same number; renumbering one alone
// would silently change the meaning.
JudgedStock judged(ProductStatus status)
{
    return static_cast<JudgedStock>(status);
}

// PendingStockOut is 4, which kProductStatus does not list, so the result is empty; Delivered is 2
// and comes back as ProductStatus::Delivered.
std::optional<ProductStatus> storable(JudgedStock state)
{
    return productStatusFromDb(static_cast<int>(state));
}

QString productStatusCaption(int value)
{
    return lookup(kProductStatus, value);
}

std::optional<QCStatus> qcStatusFromDb(int value)
{
    return fromDb<QCStatus>(kQCStatus, value);
}

JudgedQC judged(QCStatus status)
{
    return static_cast<JudgedQC>(status);
}

std::optional<QCStatus> storable(JudgedQC state)
{
    return qcStatusFromDb(static_cast<int>(state));
}

QString qcStatusCaption(int value)
{
    return lookup(kQCStatus, value);
}

std::optional<RepairStatus> repairStatusFromDb(int value)
{
    return fromDb<RepairStatus>(kRepairStatus, value);
}

JudgedRepair judged(RepairStatus status)
{
    return static_cast<JudgedRepair>(status);
}

std::optional<RepairStatus> storable(JudgedRepair state)
{
    return repairStatusFromDb(static_cast<int>(state));
}

QString repairStatusCaption(int value)
{
    return lookup(kRepairStatus, value, "正常");
}

QString cartonRepairStatusCaption(int value)
{
    return lookup(kCartonRepairStatus, value);
}

QString testResultCaption(int value)
{
    return lookup(kTestResult, value);
}

QString repairResultCaption(int value)
{
    return lookup(kRepairResult, value);
}

QString auditingStatusCaption(int value)
{
    return lookup(kAuditingStatus, value);
}

QString auditRecordStatusCaption(int value)
{
    return lookup(kAuditRecordStatus, value);
}

QString barcodeStatusCaption(int value, bool inFilter)
{
    // Has to precede the lookup, which would return the table's own text for 1.
    if (inFilter && value == 1)
        return QStringLiteral("在用");
    return lookup(kBarcodeStatus, value);
}

std::optional<ScanMode> scanModeFromIndex(int radioIndex)
{
    if (radioIndex < 0 || radioIndex > 3)
        return std::nullopt;
    return static_cast<ScanMode>(radioIndex);
}

// Check mode 4 becomes index 3, Batch; 0 becomes -1 and 5 becomes 4, and the range check refuses
// both.
std::optional<ScanMode> scanModeOfCheckMode(int checkMode)
{
    return scanModeFromIndex(checkMode - 1);
}

QString scanModeCaption(ScanMode mode)
{
    return checkModeCaption(checkModeOf(mode));
}

QString checkModeCaption(int checkMode)
{
    return lookup(kCheckMode, checkMode);
}

QString auditBillKindCaption(int kind)
{
    return lookup(kAuditBillKind, kind);
}

QString auditBillToken(int kind)
{
    return QLatin1Char('[') + QString::number(kind) + QLatin1Char(']');
}

QString fieldDataSourceCaption(int value)
{
    return lookup(kFieldDataSource, value);
}

// Sources 0 and 1 pass for every table, values outside 0 to 3 for none. The name is compared
// trimmed and without regard to case, so " product " with 2 passes and "Carton" with 2 fails.
bool fieldDataSourceAllowed(const QString &table, int value)
{
    if (value == 0 || value == 1)
        return true;
    if (value != 2 && value != 3)
        return false;
    const QString t = table.trimmed();
    return t.compare(QLatin1String("Product"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("ProductInfo"), Qt::CaseInsensitive) == 0;
}

QString exceedActionCaption(int value)
{
    return lookup(kExceedAction, value);
}

QString rightCaption(int index)
{
    // The bounds match the seven entries of kRightCaptions; a longer list needs a new limit here,
    // or its last captions stay unreachable.
    if (index < 0 || index > 6)
        return {};
    return QString::fromUtf8(kRightCaptions[index]);
}

} // namespace codes
