#pragma once

#include <QObject>
#include <QStringList>

namespace vdb {
class Connection;
}
namespace vds {
class DataSet;
}
namespace shell {
class TZorlinDB;
}

// The data module: owns the one connection of the whole run (the login library opens it into ADODBCnn) and the
// tables the main window opens.
class TfrmScanDM : public QObject
{
    Q_OBJECT

public:
    explicit TfrmScanDM(QObject *parent = nullptr);
    ~TfrmScanDM() override;

    // Its address is what GetDBCnn hands out; the login library stores the opened connection here.
    vdb::Connection *ADODBCnn = nullptr;

    // The users, as ExportDataSet hands them out: read-only, every ScanUser column but the password hash.
    vds::DataSet *At_User;
    static QStringList userColumns();
    // The workgroups, production lines, product types and warehouses, read-only like the users.
    vds::DataSet *At_Workgroup;
    vds::DataSet *At_Lines;
    vds::DataSet *At_ProductType;
    vds::DataSet *At_Warehouse;

    // Placed, never opened.
    shell::TZorlinDB *ZorlinDB1;

    // Puts the tables on the connection the login opened.
    void attachConnection();
    // Opens the five tables (the main window does at its first show). Throws vdb::DbError.
    void openTables();
};
