// The exports of the main program, found by name (dlsym) by the module and outside libraries.

#include "dm.h"
#include "hostexports.h"
#include "publicvar.h"

#include "dataset/dataset.h"

#include <QString>

#include <type_traits>

namespace {
const char kMainCaption[] = "Velmora"; // GBK is ASCII here
// What GetDBCnn points to while there is no data module, so its callers get a valid address either
// way.
vdb::Connection *gNoConnection = nullptr;
} // namespace

extern "C" {

Q_DECL_EXPORT std::int32_t GetUserId()
{
    return LoginRecord.UserId;
}

Q_DECL_EXPORT const char *GetUserName()
{
    return LoginRecord.LoginName;
}

Q_DECL_EXPORT const char *GetMainCaption()
{
    return kMainCaption;
}

Q_DECL_EXPORT vdb::Connection **GetDBCnn()
{
    if (frmScanDM)
        return &frmScanDM->ADODBCnn;
    // Cleared on each call, as an earlier caller may have stored a pointer through the returned
    // address.
    gNoConnection = nullptr;
    return &gNoConnection;
}

Q_DECL_EXPORT QObject *ExportDataSet(const QString &name)
{
    // Case does not matter: "At_User" and "at_user" both match. The other tables are not handed
    // out.
    if (frmScanDM && name.toUpper() == QLatin1String("AT_USER"))
        return frmScanDM->At_User;
    return nullptr;
}
}

// What dlsym returns is cast without any check at run time, so a signature that drifts from its
// declared type has to fail here, at compile time.
static_assert(std::is_same_v<decltype(&GetUserId), GetUserIdFn>);
static_assert(std::is_same_v<decltype(&GetUserName), GetUserNameFn>);
static_assert(std::is_same_v<decltype(&GetMainCaption), GetMainCaptionFn>);
static_assert(std::is_same_v<decltype(&GetDBCnn), GetDBCnnFn>);
static_assert(std::is_same_v<decltype(&ExportDataSet), ExportDataSetFn>);
