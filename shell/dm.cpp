/*
 * Builds five read-only data sets over the program's tables and ties them to the one connection of
 * the run. The constructor only prepares their SQL, since no connection exists at that point. The
 * login then fills ADODBCnn, attachConnection hands that pointer to the tables, and openTables
 * opens them. On destruction the tables close before the connection is deleted.
 */
#include "dm.h"
#include "localstore.h"

#include "dataset/dataset.h"
#include "db/connection.h"

namespace {

// Serves as the handler before an insert, an edit and a delete alike: leaving by exception keeps
// the change from going on.
void refuseChanges(vds::DataSet &)
{
    throw vds::Abort();
}

vds::DataSet *readOnlyTable(QObject *owner, const char *name, const QString &sql)
{
    auto *ds = new vds::DataSet(owner);
    ds->setObjectName(QString::fromLatin1(name));
    ds->setSql(sql);
    ds->beforeInsert = refuseChanges;
    ds->beforeEdit = refuseChanges;
    ds->beforeDelete = refuseChanges;
    return ds;
}

} // namespace

TfrmScanDM::TfrmScanDM(QObject *parent)
    : QObject(parent)
    // An explicit list, so a column added to ScanUser later is never handed out unseen.
    , At_User(readOnlyTable(
          this, "At_User",
          QStringLiteral("SELECT %1 FROM ScanUser ORDER BY Autoid").arg(userColumns().join(QLatin1String(", ")))))
    , At_Workgroup(readOnlyTable(this, "At_Workgroup",
                                 QStringLiteral("SELECT Autoid, ParentId, WorkgroupId, WGName, WGMemo, EnableDel"
                                                " FROM WorkGroup ORDER BY Autoid")))
    , At_Lines(readOnlyTable(this, "At_Lines",
                             QStringLiteral("SELECT Autoid, LineName, LineCode FROM ProductLine ORDER BY Autoid")))
    , At_ProductType(readOnlyTable(this, "At_ProductType",
                                   QStringLiteral("SELECT Autoid, ProductNo, ProductName, ProductModel, Unit,"
                                                  " QuantityInOneCarton, QuantityInOnePallet, WarrantyPeriod,"
                                                  " TimeUnit, StopProduction FROM ProductType ORDER BY Autoid")))
    , At_Warehouse(readOnlyTable(this, "At_Warehouse",
                                 QStringLiteral("SELECT Autoid, WarehouseName, SafetyNum, ShowWarning, Memo"
                                                " FROM Warehouse ORDER BY Autoid")))
{
    setObjectName(QStringLiteral("frmScanDM"));
    ZorlinDB1 = new shell::TZorlinDB(this);
    ZorlinDB1->setObjectName(QStringLiteral("ZorlinDB1"));
    ZorlinDB1->ZipLevel = shell::TZipLevel::None;
    At_Warehouse->addField(QStringLiteral("ShowWarning"), vds::FieldType::Boolean);
}

TfrmScanDM::~TfrmScanDM()
{
    // As children of this object the tables would be destroyed only after this body, too late for
    // the connection deleted here, so they are closed first. The catch-all keeps an exception from
    // leaving the destructor, which would end the program.
    try {
        for (vds::DataSet *ds : {At_User, At_Workgroup, At_Lines, At_ProductType, At_Warehouse})
            ds->close();
        delete ADODBCnn;
    } catch (...) {
    }
    ADODBCnn = nullptr;
}

// Joined with commas in this order to form the SELECT of At_User, so each entry must be a real
// ScanUser column. Whatever is added here also reaches the callers of ExportDataSet.
QStringList TfrmScanDM::userColumns()
{
    return {QStringLiteral("Autoid"),
            QStringLiteral("EmployName"),
            QStringLiteral("LoginId"),
            QStringLiteral("WorkGroupId"),
            QStringLiteral("Memoinfo"),
            QStringLiteral("Department"),
            QStringLiteral("Job"),
            QStringLiteral("DravokNextLogin"),
            QStringLiteral("DisableChagePW"),
            QStringLiteral("EnableAlways"),
            QStringLiteral("Locked"),
            QStringLiteral("DisabledStatus"),
            QStringLiteral("StartDate"),
            QStringLiteral("EndDate"),
            QStringLiteral("EnableDel"),
            QStringLiteral("Online"),
            QStringLiteral("LoginFromComputer"),
            QStringLiteral("UpdateTime"),
            QStringLiteral("LoginTime")};
}

// Passes on the pointer ADODBCnn holds at this moment, so it has to run after the login has stored
// the connection there.
void TfrmScanDM::attachConnection()
{
    for (vds::DataSet *ds : {At_User, At_Workgroup, At_Lines, At_ProductType, At_Warehouse})
        ds->setConnection(ADODBCnn);
}

void TfrmScanDM::openTables()
{
    attachConnection();
    // Tables already open are skipped, so a call repeated after a failure goes on with those still
    // closed.
    for (vds::DataSet *ds : {At_Workgroup, At_User, At_Lines, At_ProductType, At_Warehouse})
        if (!ds->isOpen())
            ds->open();
}
