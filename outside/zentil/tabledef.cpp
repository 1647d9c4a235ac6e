/*
 * Describes the base-data tables as static TableSpec values and checks rows against them. Small
 * helpers build the column descriptions, and a function per table assembles them once and hands
 * out a reference. The same description then yields the SELECT statement, the checks before a row
 * is stored and the look-ups before it is deleted, so a new column or reference is added in one
 * place. The two check functions report a problem as message text and an empty string as success;
 * database errors are thrown.
 */
#include "tabledef.h"

#include "codes.h"

#include <QSqlQuery>

namespace zentil {

namespace {

// A maxLength of 0 switches the length check off in checkRow. No default value is set here, so a
// new row leaves its text columns untouched.
ColumnSpec text(const char *field, const char *caption, int maxLength, int width, bool required = false,
                bool unique = false)
{
    ColumnSpec c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.maxLength = maxLength;
    c.width = width;
    c.required = required;
    c.unique = unique;
    return c;
}

// The limits are inclusive and apply both to the spin editors and to checkRow. The column is not
// marked required, so a blank number passes the check.
ColumnSpec number(const char *field, const char *caption, int width, int minimum = 0, int maximum = 99999999)
{
    ColumnSpec c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.type = ColumnType::Integer;
    c.width = width;
    c.minimum = minimum;
    c.maximum = maximum;
    c.defaultValue = 0;
    return c;
}

// The default is stored even when it is false: a QVariant holding false is still valid, so a new
// row gets an explicit false instead of null.
ColumnSpec check(const char *field, const char *caption, bool defaultValue = false, int width = 70)
{
    ColumnSpec c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.type = ColumnType::Boolean;
    c.width = width;
    c.defaultValue = defaultValue;
    return c;
}

// The integer of each pair is what the database stores, and the text is only shown. The numbers
// need not start at 0 or match the position in the list, so reordering the list is harmless but
// renumbering it changes the meaning of stored rows.
ColumnSpec choice(const char *field, const char *caption, QList<QPair<int, QString>> choices, int defaultValue,
                  int width = 90)
{
    ColumnSpec c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.type = ColumnType::Choice;
    c.width = width;
    c.choices = std::move(choices);
    c.defaultValue = defaultValue;
    return c;
}

// The stored value is the number of the ScanMode enumerator, 0 to 3, so the loop bound has to
// follow the enum if a mode is added.
QList<QPair<int, QString>> scanModes()
{
    QList<QPair<int, QString>> modes;
    for (int i = 0; i <= 3; ++i)
        modes.append({i, codes::scanModeCaption(codes::ScanMode(i))});
    return modes;
}

// Stored values: 0 allows the defective product, 1 asks the user, 2 forbids it.
QList<QPair<int, QString>> ngModes()
{
    return {{0, QStringLiteral("允许")}, {1, QStringLiteral("询问")}, {2, QStringLiteral("禁止")}};
}

} // namespace

// The pointer leads into the columns list itself, so it is valid only as long as that list is not
// changed. An unknown field gives nullptr, which the caller has to test.
const ColumnSpec *TableSpec::column(const QString &field) const
{
    for (const ColumnSpec &c : columns)
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// For the devices table this gives "SELECT Autoid, EBName, DllFile FROM ElectronicBalance ORDER BY
// Autoid". The order by key keeps rows in a fixed sequence, which the routing steps depend on.
QString TableSpec::selectSql() const
{
    // The key is fetched although no ColumnSpec names it: updates, the uniqueness check and the
    // delete check all need it. The parent column is added for the same reason, as validation
    // reads it back from the row.
    QStringList fields{QStringLiteral("Autoid")};
    if (!parentField.isEmpty())
        fields.append(parentField);
    for (const ColumnSpec &c : columns)
        fields.append(c.field);
    // Table and column names are pasted into the text because SQL cannot bind identifiers; they
    // come from the specs. The parent id is a value and stays a placeholder, so a caller with a
    // detail table has to supply one bind.
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(fields.join(QLatin1String(", ")), table);
    if (!parentField.isEmpty())
        sql += QStringLiteral(" WHERE %1 = ?").arg(parentField);
    return sql + QStringLiteral(" ORDER BY Autoid");
}

// The function-local static is filled by the lambda on the first call and lives until the program
// ends, so callers may keep the reference or its address. The other table functions work the same
// way.
const TableSpec &customers()
{
    static const TableSpec tableDef = [] {
        TableSpec s;
        s.formName = QStringLiteral("frmClientList");
        s.caption = QStringLiteral("客户基本资料");
        s.table = QStringLiteral("CustomerList");
        s.rightsId = codes::RightsModuleId::Customers;
        s.columns = {text("CustomerNo", "客户编号", 30, 100, true, true),
                     text("CompanyName", "客户名称", 200, 260, true, true), check("StopCooperating", "停止合作")};
        // An entry has two jobs: table and column tell checkDelete where to look, and the last
        // text completes its message. A customer used in OrderMain gives “该记录已被生产订单使用，不能删除！”.
        s.references = {
            {QStringLiteral("OrderMain"), QStringLiteral("CustomerId"), QStringLiteral("生产订单")},
            {QStringLiteral("DeliveryVoucherMain"), QStringLiteral("CustomerId"), QStringLiteral("出库单")},
            {QStringLiteral("RepairDetail"), QStringLiteral("CustomerId"), QStringLiteral("维修申请单")},
            {QStringLiteral("RepairTrackMain"), QStringLiteral("CustomerId"), QStringLiteral("维修跟踪单")}};
        return s;
    }();
    return tableDef;
}

const TableSpec &productLines()
{
    static const TableSpec tableDef = [] {
        TableSpec s;
        s.formName = QStringLiteral("frmProductLine");
        s.caption = QStringLiteral("拉线基本资料");
        s.table = QStringLiteral("ProductLine");
        s.rightsId = codes::RightsModuleId::Lines;
        s.columns = {text("LineName", "拉线名称", 30, 160, true, true),
                     text("LineCode", "拉线代码", 30, 100, true, true)};
        // The referring column is not named alike everywhere: OrderMain calls it ProductLineId,
        // the other two LineId.
        s.references = {{QStringLiteral("Product"), QStringLiteral("LineId"), QStringLiteral("产品")},
                        {QStringLiteral("Carton"), QStringLiteral("LineId"), QStringLiteral("包装箱")},
                        {QStringLiteral("OrderMain"), QStringLiteral("ProductLineId"), QStringLiteral("生产订单")}};
        return s;
    }();
    return tableDef;
}

const TableSpec &productTypes()
{
    static const TableSpec tableDef = [] {
        // The routing steps of the type, in the order they were added: quality checks walk them in that order.
        auto routing = std::make_shared<TableSpec>();
        // The detail is a full TableSpec of its own, held by shared_ptr from the parent spec. It
        // repeats the parent's form name and rights id because both are edited in one window under
        // one set of rights.
        routing->formName = QStringLiteral("frmProductType");
        routing->caption = QStringLiteral("工艺路线");
        routing->table = QStringLiteral("TechnologyParam");
        routing->rightsId = codes::RightsModuleId::Products;
        // The parent column is kept out of the columns list, so it gets no grid column. It is
        // filled from the current parent when a row is added.
        routing->parentField = QStringLiteral("ProductTypeId");
        // Required but not unique, so a route may contain the same step name twice.
        routing->columns = {text("TechName", "工序名称", 30, 200, true)};
        routing->references = {
            {QStringLiteral("QCRecord"), QStringLiteral("RoutingId"), QStringLiteral("质量检查记录")},
            {QStringLiteral("Product"), QStringLiteral("PassedRoutingId"), QStringLiteral("产品")}};

        TableSpec s;
        s.detail = routing;
        s.formName = QStringLiteral("frmProductType");
        s.caption = QStringLiteral("产品基本资料");
        s.table = QStringLiteral("ProductType");
        s.rightsId = codes::RightsModuleId::Products;
        // ProductNo identifies the type; ProductName is required but may repeat. The warranty
        // period is a number plus a unit, so 12 with unit 1 means twelve months, and the unit of a
        // new row is months.
        s.columns = {text("ProductNo", "产品编号", 30, 100, true, true),
                     text("ProductName", "产品名称", 30, 140, true),
                     text("ProductModel", "规格型号", 50, 120),
                     text("Unit", "单位", 10, 50),
                     number("QuantityInOneCarton", "每箱数量", 70),
                     number("QuantityInOnePallet", "每货架数量", 80),
                     number("WarrantyPeriod", "保修期", 60),
                     choice("TimeUnit", "保修期单位",
                            {{0, QStringLiteral("天")}, {1, QStringLiteral("月")}, {2, QStringLiteral("年")}}, 1, 70),
                     check("StopProduction", "停产", false, 50)};
        // The type's own routing steps count as references too: they have to be deleted before the
        // type can be.
        s.references = {{QStringLiteral("Product"), QStringLiteral("ProductTypeId"), QStringLiteral("产品")},
                        {QStringLiteral("OrderDetail"), QStringLiteral("ProductTypeId"), QStringLiteral("生产订单")},
                        {QStringLiteral("CurrentStock"), QStringLiteral("ProductTypeId"), QStringLiteral("库存")},
                        {QStringLiteral("MaterialList"), QStringLiteral("ProductTypeId"), QStringLiteral("物料")},
                        {QStringLiteral("TechnologyParam"), QStringLiteral("ProductTypeId"), QStringLiteral("工序")}};
        return s;
    }();
    return tableDef;
}

const TableSpec &warehouses()
{
    static const TableSpec tableDef = [] {
        TableSpec s;
        s.formName = QStringLiteral("frmWarehouse");
        s.caption = QStringLiteral("仓库基本资料");
        s.table = QStringLiteral("Warehouse");
        s.rightsId = codes::RightsModuleId::Warehouses;
        // Both movement flags start as true, so a new warehouse takes part in receipts and
        // deliveries until someone switches that off.
        s.columns = {text("WarehouseName", "仓库名称", 50, 160, true, true),
                     number("SafetyNum", "安全库存", 80),
                     check("ShowWarning", "库存报警", false, 70),
                     check("AllowIn", "允许入库", true, 70),
                     check("AllowOut", "允许出库", true, 70),
                     text("Memo", "备注", 100, 200)};
        // ChangeWarehouseMain appears twice because a transfer names two warehouses, and being
        // either the source or the target blocks deletion.
        s.references = {
            {QStringLiteral("CurrentStock"), QStringLiteral("WarehouseId"), QStringLiteral("库存")},
            {QStringLiteral("Product"), QStringLiteral("WarehouseId"), QStringLiteral("产品")},
            {QStringLiteral("WarehouseVoucherMain"), QStringLiteral("Warehouseid"), QStringLiteral("入库单")},
            {QStringLiteral("DeliveryVoucherMain"), QStringLiteral("Warehouseid"), QStringLiteral("出库单")},
            {QStringLiteral("ChangeWarehouseMain"), QStringLiteral("WarehouseOutId"), QStringLiteral("调拨单")},
            {QStringLiteral("ChangeWarehouseMain"), QStringLiteral("WarehouseInId"), QStringLiteral("调拨单")}};
        return s;
    }();
    return tableDef;
}

const TableSpec &faultSymptoms()
{
    static const TableSpec tableDef = [] {
        auto causes = std::make_shared<TableSpec>();
        causes->formName = QStringLiteral("frmErrorMessage");
        causes->caption = QStringLiteral("故障原因");
        causes->table = QStringLiteral("ErrorReason");
        causes->rightsId = codes::RightsModuleId::FaultTexts;
        causes->parentField = QStringLiteral("ParentId");
        // Unique here means within the parent symptom: the same reason may stand under symptoms 3
        // and 5, but not twice under 3.
        causes->columns = {text("Reason", "故障原因", 100, 300, true, true)};
        causes->references = {
            {QStringLiteral("RepairResultMain"), QStringLiteral("ERReasonId"), QStringLiteral("维修结果单")}};

        TableSpec s;
        s.formName = QStringLiteral("frmErrorMessage");
        s.caption = QStringLiteral("故障现象及原因");
        s.table = QStringLiteral("ErrorMessage");
        s.rightsId = codes::RightsModuleId::FaultTexts;
        s.columns = {text("ERName", "故障现象", 100, 300, true, true)};
        // ErrorReason is the detail table itself, so a symptom that still has causes cannot be
        // deleted and no cause loses its parent.
        s.references = {{QStringLiteral("ErrorReason"), QStringLiteral("ParentId"), QStringLiteral("故障原因")},
                        {QStringLiteral("RepairDetail"), QStringLiteral("ErrMsgId"), QStringLiteral("维修申请单")},
                        {QStringLiteral("RepairResultMain"), QStringLiteral("ErrMsgId"), QStringLiteral("维修结果单")}};
        s.detail = causes;
        return s;
    }();
    return tableDef;
}

const TableSpec &devices()
{
    static const TableSpec tableDef = [] {
        TableSpec s;
        s.formName = QStringLiteral("frmEloadcellScale");
        s.caption = QStringLiteral("设备基本资料");
        s.table = QStringLiteral("ElectronicBalance");
        s.rightsId = codes::RightsModuleId::Devices;
        // Only the device name is required and unique; the driver file may stay blank or be shared
        // by several devices.
        s.columns = {text("EBName", "设备名称", 30, 160, true, true), text("DllFile", "驱动程序文件", 100, 300)};
        s.references = {
            {QStringLiteral("ProductInfo"), QStringLiteral("DeviceId"), QStringLiteral("设备数据")},
            {QStringLiteral("UserColumnsDetail"), QStringLiteral("DeviceId"), QStringLiteral("数据表列定义")}};
        return s;
    }();
    return tableDef;
}

const TableSpec &systemParameters()
{
    static const TableSpec tableDef = [] {
        TableSpec s;
        s.formName = QStringLiteral("frmSysParam");
        s.caption = QStringLiteral("系统参数");
        s.table = QStringLiteral("SysParam");
        s.rightsId = codes::RightsModuleId::SysParam;
        // Makes the editor build a form instead of a grid, and lets the Enable right alone decide
        // about changes.
        s.singleRow = true;
        // The text widths are 0 because the form does not read them. Fields whose names end in
        // BillNoFormat get a button for the format editor, so that ending matters when one is
        // added or renamed. The warranty mode counts from 1, unlike the other choices, and its
        // default is therefore 1.
        s.columns = {
            text("Order_BillNoFormat", "生产订单单号格式", 100, 0),
            text("WarehouseVoucherBillNoFormat", "入库单单号格式", 100, 0),
            text("DeliveryVoucherBillNoFormat", "出库单单号格式", 100, 0),
            text("ChangeWarehouseBillNoFormat", "调拨单单号格式", 100, 0),
            text("RepairBillNoFormat", "维修申请单单号格式", 100, 0),
            text("RepairResultBillNoFormat", "维修结果单单号格式", 100, 0),
            text("RepairTrackBillNoFormat", "维修跟踪单单号格式", 100, 0),
            text("RepairChargeBillNoFormat", "维修收费单单号格式", 100, 0),
            choice("WarehouseVoucherMode", "入库默认扫描方式", scanModes(), 0),
            check("AllowSelectWarehouseVoucherMode", "入库时允许选择扫描方式", true),
            choice("DeliveryVoucherMode", "出库默认扫描方式", scanModes(), 0),
            check("AllowSelectDeliveryVoucherMode", "出库时允许选择扫描方式", true),
            choice("ChangeWarehouseMode", "调拨默认扫描方式", scanModes(), 0),
            check("AllowSelectChangeWarehouseMode", "调拨时允许选择扫描方式", true),
            check("IntoWarehouseAfterQC", "未经质量检查的产品禁止入库"),
            choice("NG_In", "不良品入库", ngModes(), 0),
            check("ShipmentAfterQC", "未经质量检查的产品禁止出库"),
            choice("NG_Out", "不良品出库", ngModes(), 0),
            choice("WarrantyPeriodMode", "保修起始日期",
                   {{1, QStringLiteral("出库单日期")},
                    {2, QStringLiteral("产品生产日期")},
                    {3, QStringLiteral("当前行日期")}},
                   1),
            check("AllowModifyWarrantyPeriod", "允许修改保修截止日期"),
            check("DisableQCAfterWarehousing", "已入库产品禁止质量检查"),
            check("OneUserAllowMutilRouting", "同一员工可检验同一产品的多道工序"),
            check("RepairBillNeedErrMsgId", "维修申请必须填写故障现象"),
            check("DisableRepairBeforeStorage", "未入库产品禁止维修"),
            check("DisableRepairIfInWarehouse", "在库产品禁止维修"),
            check("AllowSaveChargeInRepairResultBill", "维修结果单可录入维修收费"),
            check("RepairResultNeedChangeBarcode", "维修结果必须更换条码"),
            check("FreeWhenScrap", "报废产品不收维修费"),
            check("FreeWhenStopRepair", "停止维修的产品不收维修费"),
            check("RepairChargeNeedRepairBillNo", "维修收费单必须填写维修单号"),
        };
        return s;
    }();
    return tableDef;
}

// Columns are checked in their listed order and the first problem ends the run, so text columns
// after it have not been trimmed yet.
QString checkRow(vdb::Connection &connection, const TableSpec &tableDef, QVariantMap &values, qint64 id,
                 qint64 parentId, QString *field)
{
    for (const ColumnSpec &c : tableDef.columns) {
        // Set before the checks, so an early return leaves the name of the failing column behind.
        // It is cleared at the end when nothing was wrong.
        if (field)
            *field = c.field;
        QVariant v = values.value(c.field);
        switch (c.type) {
        case ColumnType::Text: {
            // A null stays null, while text of blanks becomes an empty string in the values. The
            // map is written only when trimming changed something.
            const QString t = v.isNull() ? QString() : v.toString().trimmed();
            if (!v.isNull() && t != v.toString())
                values.insert(c.field, t);
            if (t.isEmpty()) {
                if (c.required)
                    return QStringLiteral("%1不能为空！").arg(c.caption);
                continue;
            }
            // The length is taken after trimming, so 30 characters followed by a blank still fit a
            // limit of 30.
            if (c.maxLength > 0 && t.size() > c.maxLength)
                return QStringLiteral("%1不能超过%2个字符！").arg(c.caption).arg(c.maxLength);
            if (c.unique) {
                // The row's own Autoid is excluded, otherwise saving row 12 with its name
                // unchanged would collide with itself. A new row passes 0 here.
                QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2 AND Autoid <> ?")
                                  .arg(tableDef.table, vdb::Connection::upperEquals(c.field));
                QVariantList binds{t, id};
                // Narrows the search to siblings. The bind is appended last because its
                // placeholder comes last in the statement.
                if (!tableDef.parentField.isEmpty()) {
                    sql += QStringLiteral(" AND %1 = ?").arg(tableDef.parentField);
                    binds.append(parentId);
                }
                // Both texts go into one arg call, so a typed value that contains "%1" is shown as
                // it is and not replaced.
                if (connection.scalar(sql, binds).toLongLong() > 0)
                    return QStringLiteral("%1“%2”已经存在！").arg(c.caption, t);
            }
            break;
        }
        case ColumnType::Integer: {
            if (v.isNull() || v.toString().trimmed().isEmpty()) {
                if (c.required)
                    return QStringLiteral("%1不能为空！").arg(c.caption);
                continue;
            }
            bool ok = false;
            // Parsing in 64 bits lets 3000000000 be read and then rejected by the range; text such
            // as "12.5" fails the conversion. Both end in the same message.
            const qlonglong n = v.toString().trimmed().toLongLong(&ok);
            if (!ok || n < c.minimum || n > c.maximum)
                return QStringLiteral("%1必须是%2到%3之间的整数！").arg(c.caption).arg(c.minimum).arg(c.maximum);
            break;
        }
        // A null choice is accepted; otherwise the stored number has to be one of the listed
        // values.
        case ColumnType::Choice: {
            if (v.isNull())
                continue;
            bool known = false;
            for (const auto &choice : c.choices)
                known = known || choice.first == v.toInt();
            if (!known)
                return QStringLiteral("%1的取值无效！").arg(c.caption);
            break;
        }
        case ColumnType::Boolean:
            break;
        }
    }
    // Reached only when no column was refused.
    if (field)
        field->clear();
    return QString();
}

// The references are tried in order and the first hit supplies the message, so a row used in
// several places names just one of them.
QString checkDelete(vdb::Connection &connection, const TableSpec &tableDef, qint64 id)
{
    for (const Reference &r : tableDef.references) {
        // A referring table that does not exist in this database cannot hold rows, and querying it
        // would fail the whole check.
        if (!connection.tableExists(r.table))
            continue;
        // One row is enough to refuse, so LIMIT 1 spares counting the rest.
        QSqlQuery q =
            connection.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(r.table, r.column), {id});
        if (q.next())
            return QStringLiteral("该记录已被%1使用，不能删除！").arg(r.what);
    }
    return QString();
}

} // namespace zentil
