/*
 * Builds the settings of nine pick-one dialogs, each a PickerConfig holding captions, columns, a
 * message and a function that returns the list statement. Nothing is queried here: the statements
 * come from pickerqueries.h and run only when a caller uses the configuration. Columns name
 * positions in the selected rows, so a change to the column order of a statement must be repeated
 * here and in the row enums. Two configurations also have a master list, whose chosen row reaches
 * the query function as its last argument, or null when there is none.
 */
#include "pickers.h"

namespace rondex {

namespace {

using Kind = PickerColumn::Kind;

// Serves lists whose statement is settled when the configuration is built. The returned function
// ignores connection, search text and master row, so a list that depends on one of these has to
// set its own query function, as customerListConfig does.
PickerConfig plain(const char *objectName, const QString &caption, QList<PickerColumn> columns, ListQuery query,
                   const QString &emptyMessage)
{
    PickerConfig s;
    s.objectName = QString::fromLatin1(objectName);
    s.caption = caption;
    s.columns = std::move(columns);
    // The statement is captured by value because the function outlives this call and its
    // parameters.
    s.query = [query](const vdb::Connection &, const QString &, const QVariantList *) { return query; };
    s.emptyMessage = emptyMessage;
    return s;
}

} // namespace

PickerConfig employeeListConfig()
{
    PickerConfig s;
    s.objectName = QStringLiteral("frmEmployeeList");
    s.caption = QStringLiteral("用户选择");
    s.columns = {{QStringLiteral("姓名"), UserEmployName},
                 {QStringLiteral("部门"), 2},
                 {QStringLiteral("职位"), 3},
                 {QStringLiteral("登录账号"), UserLoginId}};
    s.query = [](const vdb::Connection &, const QString &, const QVariantList *group) {
        if (!group)
            return usersQuery(nullptr);
        // Position 2 of a workgroup row is WorkgroupId, the key that users are matched by, not the
        // Autoid at 0. The address of this local is passed on, so it is valid only during the
        // usersQuery call.
        const QString id = group->value(2).toString();
        return usersQuery(&id);
    };
    s.emptyMessage = QStringLiteral("请选择用户！");
    s.selectCaption = QStringLiteral("选择");
    s.cancelCaption = QStringLiteral("取消");
    s.master = PickerConfig::Master::Tree;
    s.masterCaption = QStringLiteral("工作组");
    s.masterQuery = workgroupsQuery();
    s.masterTextColumn = 3;
    s.userFormExtras = true;
    s.size = QSize(720, 460);
    return s;
}

PickerConfig productLineListConfig()
{
    return plain("frmProductLineList", QStringLiteral("生产线"), {{QStringLiteral("生产线名称"), 1, Kind::Text, 240}},
                 productLinesQuery(), QStringLiteral("请选择生产线！"));
}

PickerConfig customerListConfig()
{
    PickerConfig s;
    s.objectName = QStringLiteral("frmCustomerList");
    s.caption = QStringLiteral("客户");
    s.columns = {{QStringLiteral("客户编码"), 1}, {QStringLiteral("公司名称"), 2, Kind::Text, 320}};
    s.query = [](const vdb::Connection &c, const QString &search, const QVariantList *) {
        return customersQuery(c, search);
    };
    s.emptyMessage = QStringLiteral("请选择客户！");
    s.search = true;
    s.searchLabel = QStringLiteral("客户名称或编码");
    return s;
}

PickerConfig productTypeConfig()
{
    PickerConfig s;
    s.objectName = QStringLiteral("frmProductType");
    s.caption = QStringLiteral("产品类型");
    s.columns = {{QStringLiteral("类型编码"), 1}, {QStringLiteral("产品名称"), 2, Kind::Text, 240}};
    s.query = [](const vdb::Connection &c, const QString &search, const QVariantList *) {
        return productTypesQuery(c, search);
    };
    s.emptyMessage = QStringLiteral("请选择产品类型！");
    s.search = true;
    s.searchLabel = QStringLiteral("产品名称或编码");
    return s;
}

PickerConfig materialListConfig(int productTypeId)
{
    return plain("frmMaterialList", QStringLiteral("物料选择"),
                 {{QStringLiteral("物料编码"), 1}, {QStringLiteral("物料名称"), 2}, {QStringLiteral("规格型号"), 3}},
                 materialsQuery(productTypeId), QStringLiteral("请选择物料！"));
}

PickerConfig warehouseListConfig(int kind)
{
    return plain("frmWarehouseList", QStringLiteral("仓库"), {{QStringLiteral("仓库名称"), 1, Kind::Text, 240}},
                 warehousesQuery(kind), QStringLiteral("请选择仓库！"));
}

PickerConfig errorMessageConfig()
{
    // Passing 0 asks for every symptom, since symptomsQuery narrows only for ids above 0.
    return plain("frmErrorMessage", QStringLiteral("故障现象"), {{QStringLiteral("故障现象"), 1, Kind::Text, 320}},
                 symptomsQuery(0), QStringLiteral("请选择故障现象！"));
}

PickerConfig errorReasonListConfig(int errorMessageId)
{
    PickerConfig s;
    s.objectName = QStringLiteral("frmERReasonList");
    s.caption = QStringLiteral("故障现象及不良原因");
    s.columns = {{QStringLiteral("故障原因"), 1, Kind::Text, 260}};
    s.query = [](const vdb::Connection &, const QString &, const QVariantList *symptom) {
        // Position 0 is the symptom's Autoid. With no symptom chosen, 0 goes to causesQuery in its
        // place.
        return causesQuery(symptom ? symptom->value(0).toInt() : 0);
    };
    s.emptyMessage = QStringLiteral("请选择故障原因！");
    s.master = PickerConfig::Master::List;
    s.masterCaption = QStringLiteral("故障现象");
    // An id above 0 cuts the master list to that one symptom; 0 leaves all of them to choose from.
    s.masterQuery = symptomsQuery(errorMessageId);
    s.masterTextColumn = 1;
    s.size = QSize(640, 420);
    return s;
}

PickerConfig groupNoListConfig()
{
    // AutoId sits at position 2 without being displayed, which is why the two times are read from
    // 3 and 4.
    return plain("frmGroupNoList", QStringLiteral("条码组选择"),
                 {{QStringLiteral("序号"), 0, Kind::RowNumber, 50},
                  {QStringLiteral("组编号"), GroupNo},
                  {QStringLiteral("可用条码数"), GroupBarcodeCount, Kind::Text, 90},
                  {QStringLiteral("开始录入时间"), 3, Kind::DateTime, 150},
                  {QStringLiteral("最后录入时间"), 4, Kind::DateTime, 150}},
                 barcodeGroupsQuery(), QStringLiteral("请选择条码组！"));
}

} // namespace rondex
