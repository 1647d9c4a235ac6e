#pragma once

#include "hrlogin.h"

#include <QString>

namespace vui {
struct HostContext;
}

enum class LoginCall {
    Called,         // HrLogin returned; the record tells whether somebody logged in
    LibraryMissing, // the library could not be loaded (the user was told)
    EntryMissing,   // no HrLogin export
    Raised,         // HrLogin threw; swallowed
};

class TfrmScanDM;

// Calls the login library once: it opens the shared connection into *connection and fills the record.
LoginCall CallLoginLibrary(const QString &libraryPath, vui::HostContext *host, vdb::Connection **connection,
                           TLoginRecord *record);

// Whether the run goes on after the login: the record says so and the connection it promised is open.
bool LoginAccepted(const TLoginRecord &record, const TfrmScanDM &dataModule);
