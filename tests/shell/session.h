#pragma once

// The main program's data module on a test database, as the shell's tests use it. The database outlives the module,
// which must not free it.

#include "dm.h"
#include "publicvar.h"
#include "testsupport.h"

#include "db/connection.h"

#include <memory>

struct Session
{
    std::unique_ptr<vdb::Connection> db;
    TfrmScanDM dm;
    explicit Session(const QString &engine)
        : db(vtest::openTestDatabase(engine))
    {
        dm.ADODBCnn = db.get();
        dm.attachConnection();
        frmScanDM = &dm;
    }
    ~Session()
    {
        frmScanDM = nullptr;
        dm.ADODBCnn = nullptr;
    }
};
