#pragma once

// The lists of the pick-one dialogs, as statements with bound values. Plain SQL over the shared connection: no widget
// code here, so every list can be tested on the database alone.

#include <QList>
#include <QString>
#include <QVariant>

namespace vdb {
class Connection;
}

namespace rondex {

struct ListQuery
{
    QString sql;
    QVariantList binds;
};

// Each statement selects its columns in the order named here; rows are read by position.

// Autoid, ParentId, WorkgroupId, WGName: every workgroup.
ListQuery workgroupsQuery();
// Autoid, EmployName, Department, Job, LoginId: the enabled users of exactly that workgroup (WorkGroupId compared
// trimmed and without regard to case); every enabled user when there is no workgroup to show.
ListQuery usersQuery(const QString *workgroupId);
// Autoid, LineName.
ListQuery productLinesQuery();
// Autoid, CustomerNo, CompanyName: customers still cooperating, narrowed to those whose code or name contains the
// trimmed search text (without regard to case, literally).
ListQuery customersQuery(const vdb::Connection &connection, const QString &search);
// Autoid, ProductNo, ProductName: product types still produced, narrowed like the customers.
ListQuery productTypesQuery(const vdb::Connection &connection, const QString &search);
// AutoId, MaterialNo, MaterialName, MaterialModel: the materials of a product type.
ListQuery materialsQuery(int productTypeId);
// Autoid, WarehouseName: kind 500 the warehouses allowing stock-in, 501 those allowing stock-out, any other all.
ListQuery warehousesQuery(int kind);
// Autoid, ERName: every fault symptom, or only the one with that id when it is above 0.
ListQuery symptomsQuery(int errorMessageId);
// Autoid, Reason: the causes under a symptom (0 when there is no symptom).
ListQuery causesQuery(int symptomId);
// GroupNo, BarcodeCount, AutoId, StartTime, EndTime: one row per group of unused barcodes (group numbers compared
// without regard to case), with the number of unused barcodes, the first of them and the first and last entry times.
ListQuery barcodeGroupsQuery();

// Runs a list statement and returns its rows. Throws vdb::DbError.
QList<QVariantList> fetchRows(vdb::Connection &connection, const ListQuery &query);

} // namespace rondex
