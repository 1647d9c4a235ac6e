#include "pickerqueries.h"

#include "db/connection.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace rondex {

namespace {

// Narrows a list to the rows where one of two columns contains the text; the text is bound, so a quote or a % in it
// is an ordinary character.
ListQuery searched(const vdb::Connection &connection, QString sql, const QString &codeColumn, const QString &nameColumn,
                   const QString &search)
{
    ListQuery q;
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        sql += QStringLiteral(" AND (%1 OR %2)")
                   .arg(connection.containsExpr(codeColumn), connection.containsExpr(nameColumn));
        q.binds = {text, text};
    }
    q.sql = sql + QStringLiteral(" ORDER BY Autoid");
    return q;
}

} // namespace

ListQuery workgroupsQuery()
{
    return {QStringLiteral("SELECT Autoid, ParentId, WorkgroupId, WGName FROM WorkGroup ORDER BY Autoid"), {}};
}

ListQuery usersQuery(const QString *workgroupId)
{
    const QString columns = QStringLiteral("SELECT Autoid, EmployName, Department, Job, LoginId FROM ScanUser "
                                           "WHERE DisabledStatus = 0");
    if (!workgroupId)
        return {columns + QStringLiteral(" ORDER BY Autoid"), {}};
    // The group's own users only: a prefix match would also list the users of group "12" under group "1".
    return {columns + QStringLiteral(" AND upper(trim(WorkGroupId)) = upper(trim(?)) ORDER BY Autoid"), {*workgroupId}};
}

ListQuery productLinesQuery()
{
    return {QStringLiteral("SELECT Autoid, LineName FROM ProductLine ORDER BY Autoid"), {}};
}

ListQuery customersQuery(const vdb::Connection &connection, const QString &search)
{
    return searched(connection,
                    QStringLiteral("SELECT Autoid, CustomerNo, CompanyName FROM CustomerList "
                                   "WHERE COALESCE(StopCooperating, 0) = 0"),
                    QStringLiteral("CustomerNo"), QStringLiteral("CompanyName"), search);
}

ListQuery productTypesQuery(const vdb::Connection &connection, const QString &search)
{
    return searched(connection,
                    QStringLiteral("SELECT Autoid, ProductNo, ProductName FROM ProductType "
                                   "WHERE COALESCE(StopProduction, 0) = 0"),
                    QStringLiteral("ProductNo"), QStringLiteral("ProductName"), search);
}

ListQuery materialsQuery(int productTypeId)
{
    return {QStringLiteral("SELECT AutoId, MaterialNo, MaterialName, MaterialModel FROM MaterialList "
                           "WHERE ProductTypeId = %1 ORDER BY AutoId")
                .arg(productTypeId),
            {}};
}

ListQuery warehousesQuery(int kind)
{
    QString where;
    if (kind == 500)
        where = QStringLiteral(" WHERE AllowIn = 1");
    else if (kind == 501)
        where = QStringLiteral(" WHERE AllowOut = 1");
    return {QStringLiteral("SELECT Autoid, WarehouseName FROM Warehouse%1 ORDER BY Autoid").arg(where), {}};
}

ListQuery symptomsQuery(int errorMessageId)
{
    const QString where = errorMessageId > 0 ? QStringLiteral(" WHERE Autoid = %1").arg(errorMessageId) : QString();
    return {QStringLiteral("SELECT Autoid, ERName FROM ErrorMessage%1 ORDER BY Autoid").arg(where), {}};
}

ListQuery causesQuery(int symptomId)
{
    return {QStringLiteral("SELECT Autoid, Reason FROM ErrorReason WHERE ParentId = %1 ORDER BY Autoid").arg(symptomId),
            {}};
}

ListQuery barcodeGroupsQuery()
{
    // Rows without a group number would make a group of their own that cannot be picked meaningfully (counted as 0
    // barcodes); they are left out. Grouping by upper(GroupNo) matches how every other window compares group
    // numbers. The index ix_barcodelist_unusedgroup (on the rows with Status = 0, written exactly so here) covers
    // the statement, so only the unused barcodes are read.
    return {QStringLiteral("SELECT MIN(GroupNo), COUNT(*), MIN(AutoId), MIN(OperateDate), MAX(OperateDate) "
                           "FROM BarcodeList "
                           "WHERE Status = 0 AND GroupNo <> '' "
                           "GROUP BY upper(GroupNo) ORDER BY upper(GroupNo)"),
            {}};
}

QList<QVariantList> fetchRows(vdb::Connection &connection, const ListQuery &query)
{
    QSqlQuery q = connection.exec(query.sql, query.binds);
    const int columns = q.record().count();
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace rondex
