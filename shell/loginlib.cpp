#include "loginlib.h"

#include "dm.h"
#include "moduleframe.h"

#include "db/connection.h"

#include "ui/messages.h"

LoginCall CallLoginLibrary(const QString &libraryPath, vui::HostContext *host, vdb::Connection **connection,
                           TLoginRecord *record)
{
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    // Kept loaded for the rest of the run, also after an exception: a window of it may still be alive.
    auto hrLogin = reinterpret_cast<HrLoginFn>(vframe::resolveLibraryEntry(libraryPath, "HrLogin", &status));
    if (status == vframe::EntryStatus::LibraryMissing) {
        vui::Messages::information(nullptr, QStringLiteral("调用登入管理模块失败，请确定动态库文件是否存在！"),
                                   QStringLiteral("提示"));
        return LoginCall::LibraryMissing;
    }
    if (!hrLogin)
        return LoginCall::EntryMissing;
    try {
        hrLogin(host, nullptr, host, connection, "", "", false, 3, record);
    } catch (...) {
        return LoginCall::Raised;
    }
    return LoginCall::Called;
}

bool LoginAccepted(const TLoginRecord &record, const TfrmScanDM &dataModule)
{
    // A login library that reports success without an open connection counts as a failed login.
    return record.LoginOK != 0 && dataModule.ADODBCnn && dataModule.ADODBCnn->isOpen();
}
