// The login library's export.

#include "hrlogin.h"
#include "logindialog.h"
#include "moduleframe.h"

#include "db/connection.h"
#include "text/gbk.h"

#include <cstring>
#include <type_traits>

extern "C" Q_DECL_EXPORT void HrLogin(vui::HostContext *application, void *icon, vui::HostContext *screen,
                                      vdb::Connection **connection, const char *text1, const char *text2, bool flag,
                                      std::int32_t number, TLoginRecord *record)
{
    Q_UNUSED(icon);
    Q_UNUSED(screen);
    Q_UNUSED(text1);
    Q_UNUSED(text2);
    Q_UNUSED(flag);
    Q_UNUSED(number);
    if (!connection || !record)
        return;
    vframe::guarded(application, [&] {
        std::memset(record, 0, sizeof(TLoginRecord));
        vlogin::LoginDialog dialog;
        if (dialog.exec() != QDialog::Accepted)
            return;
        const vlogin::LoginResult result = dialog.result();
        std::unique_ptr<vdb::Connection> opened = dialog.takeConnection();
        if (!result.ok || !opened)
            return;
        // The connection is in place before the record says somebody logged in.
        delete *connection;
        *connection = opened.release();
        record->UserId = result.userId;
        vtext::writeGbkField(record->LoginName, sizeof(record->LoginName), result.loginName);
        record->LoginOK = 1;
    });
}

static_assert(std::is_same_v<decltype(&HrLogin), HrLoginFn>);
