// The login library's export.

#include "entryshapes.h"
#include "hrlogin.h"
#include "logindialog.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "db/connection.h"
#include "text/gbk.h"
#include "ui/hostcontext.h"
#include "ui/messages.h"

#include <QMainWindow>

#include <cstring>
#include <type_traits>

// Runs the whole login and hands over its outcome through *connection and *record. The new
// connection stays in a unique_ptr until the hand-over, so a refusal before that closes it and
// leaves the host's pointer as it was. *connection must be null or a heap object the host gives
// up, because it is deleted before being replaced.
extern "C" Q_DECL_EXPORT void HrLogin(vui::HostContext *application, void *icon, vui::HostContext *screen,
                                      vdb::Connection **connection, const char *text1, const char *text2, bool flag,
                                      std::int32_t number, TLoginRecord *record)
{
    Q_UNUSED(icon);
    Q_UNUSED(text1);
    Q_UNUSED(text2);
    Q_UNUSED(flag);
    Q_UNUSED(number);
    if (!connection || !record)
        return;
    vframe::guarded(application, [&] {
        // Cleared before the dialog opens, so that a return on the way leaves LoginOK at 0.
        std::memset(record, 0, sizeof(TLoginRecord));
        vlogin::LoginDialog dialog;
        if (dialog.exec() != QDialog::Accepted)
            return;
        const vlogin::LoginResult result = dialog.result();
        std::unique_ptr<vdb::Connection> opened = dialog.takeConnection();
        if (!result.ok || !opened)
            return;
        // A password that must be changed is changed now, in the password library's dialog, or nobody logs in.
        QWidget *owner = application ? application->mainWindow : nullptr;
        // Nothing is taken back from the password dialog: passesPasswordChange reads the row again
        // to see whether the change was stored.
        const bool changed = vlogin::passesPasswordChange(*opened, result.userId, [&] {
            vframe::callLibraryEntry<UserDialogEntryFn>(QStringLiteral("Dravok"), "DllDravok", owner, screen,
                                                        opened.get(), result.userId);
        });
        if (!changed) {
            vui::Messages::stop(owner, vlogin::text::mustChange, vlogin::text::caption);
            return;
        }
        // The connection is in place before the record says somebody logged in.
        delete *connection;
        *connection = opened.release();
        // LoginOK is written last, after the id and the GBK name it vouches for.
        record->UserId = result.userId;
        vtext::writeGbkField(record->LoginName, sizeof(record->LoginName), result.loginName);
        record->LoginOK = 1;
    });
}

static_assert(std::is_same_v<decltype(&HrLogin), HrLoginFn>);
