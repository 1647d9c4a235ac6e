// The password library: the dialog in which the logged-in user changes the own password.

#include "entryshapes.h"
#include "moduleframe.h"
#include "passwordchange.h"
#include "projectfun.h"

#include "dataset/guard.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <type_traits>

namespace {

// Modal dialog with three masked editors that checks nothing itself: save() hands the texts to
// dravok::changePassword and closes the dialog only when that succeeds. It works on the global
// ModuleCnn, so the entry function must set that before the dialog runs.
class TfrmDravokMain : public QDialog
{
public:
    TfrmDravokMain(std::int32_t userId, dravok::Passwords passwords, QWidget *parent)
        : QDialog(parent)
        , m_userId(userId)
        , m_passwords(std::move(passwords))
    {
        setObjectName(QStringLiteral("frmDravokMain"));
        setWindowTitle(QStringLiteral("用户密码修改"));
        auto *form = new QFormLayout;
        // Builds one masked row and returns its editor. Rows appear in call order, and text beyond
        // 64 characters is cut by the editor, so save() never sees it.
        auto edit = [&](const char *name, const QString &caption) {
            auto *e = new QLineEdit(this);
            e->setObjectName(QString::fromLatin1(name));
            e->setEchoMode(QLineEdit::Password);
            e->setMaxLength(64);
            form->addRow(caption, e);
            return e;
        };
        m_old = edit("edtOldPW", QStringLiteral("原密码："));
        m_new = edit("edtNewPW", QStringLiteral("新密码："));
        m_repeat = edit("edtNewPW2", QStringLiteral("确认新密码："));
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("BtnOK"));
        ok->setDefault(true);
        QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("BtnCancel"));
        // OK runs save() instead of accept(), so a refused change leaves the dialog open with the
        // typed texts intact.
        connect(ok, &QPushButton::clicked, this, [this] { vds::runGuarded(this, [this] { save(); }); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        auto *lay = new QVBoxLayout(this);
        lay->addLayout(form);
        lay->addWidget(buttons);
    }

private:
    void save()
    {
        // An empty result means the password was changed; other text is the refusal shown to the
        // user.
        const QString problem =
            dravok::changePassword(*ModuleCnn, m_userId, m_old->text(), m_new->text(), m_repeat->text(), m_passwords);
        if (!problem.isEmpty()) {
            vui::Messages::stop(this, problem, HostMainCaption());
            m_old->setFocus();
            m_old->selectAll();
            return;
        }
        // Reached only after a successful change, so refused attempts are not logged here.
        WriteSysLog(windowTitle(), QStringLiteral("修改密码"), QString(), QDateTime::currentDateTime());
        vui::Messages::information(this, QStringLiteral("密码修改成功！"), HostMainCaption());
        accept();
    }

    std::int32_t m_userId;
    dravok::Passwords m_passwords;
    QLineEdit *m_old;
    QLineEdit *m_new;
    QLineEdit *m_repeat;
};

} // namespace

// C linkage keeps the exported name unmangled, so a host can look it up as plain DllDravok.
extern "C" Q_DECL_EXPORT void DllDravok(QWidget *appHandle, vui::HostContext *screen, vdb::Connection *connection,
                                        std::int32_t userId)
{
    vframe::guarded(screen, [&] {
        // Set before the null check, so a null connection also replaces the previous one; the call
        // then ends without a message.
        ModuleCnn = connection;
        if (!connection)
            return;
        // A user who may not change the password does not get the dialog.
        if (connection->scalar(QStringLiteral("SELECT DisableChagePW FROM ScanUser WHERE Autoid = ?"), {userId})
                .toInt() == 1) {
            // Only the value 1 refuses; 0, for example, goes on to the dialog.
            vui::Messages::stop(appHandle, dravok::text::noChange, HostMainCaption());
            return;
        }
        dravok::Passwords passwords;
        // Runs before the dialog is built, so on failure the user sees the load message and no
        // editors.
        if (!dravok::veskerPasswords(&passwords)) {
            vui::Messages::libraryLoadFailed(appHandle);
            return;
        }
        // The dialog takes over passwords, which must not be used afterwards. exec() blocks until
        // it closes, so the stack object outlives its use.
        TfrmDravokMain dialog(userId, std::move(passwords), appHandle);
        dialog.exec();
    });
}

// Breaks the build if the signature drifts from the function type UserDialogEntryFn.
static_assert(std::is_same_v<decltype(&DllDravok), UserDialogEntryFn>);
