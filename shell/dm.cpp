#include "dm.h"

#include "dataset/dataset.h"
#include "db/connection.h"

namespace {

void refuseChanges(vds::DataSet &)
{
    throw vds::Abort();
}

} // namespace

TfrmScanDM::TfrmScanDM(QObject *parent)
    : QObject(parent)
    , At_User(new vds::DataSet(this))
{
    setObjectName(QStringLiteral("frmScanDM"));
    At_User->setObjectName(QStringLiteral("At_User"));
    // An explicit list, so a column added to ScanUser later is never handed out unseen.
    At_User->setSql(
        QStringLiteral("SELECT %1 FROM ScanUser ORDER BY Autoid").arg(userColumns().join(QLatin1String(", "))));
    At_User->beforeInsert = refuseChanges;
    At_User->beforeEdit = refuseChanges;
    At_User->beforeDelete = refuseChanges;
}

TfrmScanDM::~TfrmScanDM()
{
    try {
        At_User->close();
        delete ADODBCnn;
    } catch (...) {
    }
    ADODBCnn = nullptr;
}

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

void TfrmScanDM::attachConnection()
{
    At_User->setConnection(ADODBCnn);
}
