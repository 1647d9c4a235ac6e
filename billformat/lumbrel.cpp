// The bill number format editor library: one modal dialog, called by the settings window for its template fields.

#include "lumbrelmain.h"
#include "moduleframe.h"
#include "projectfun.h"

#include "text/gbk.h"

#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QPointer>

#include <cstdint>
#include <type_traits>

extern "C" {
// AppHandle, unread, Connection, unread, in/out template (GBK, zero-terminated); true when saved.
using GetNormalBillNoFn = bool (*)(QWidget *appHandle, std::int32_t, vdb::Connection *connection, std::int32_t,
                                   const char **format);
}

namespace {

// The text handed back stays valid until the next call (or until the library is unloaded); the caller copies it.
QByteArray g_result;

} // namespace

extern "C" {

Q_DECL_EXPORT bool DllGetNormalBillNo(QWidget *appHandle, std::int32_t, vdb::Connection *connection, std::int32_t,
                                      const char **format)
{
    bool saved = false;
    g_result.clear();
    vframe::guarded(nullptr, [&] {
        if (!format || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        ModuleCnn = connection;
        const QByteArray original(*format ? *format : "");
        const QString passedIn = vtext::fromGbk(original.constData());
        // No dialog of this library outlives the call, even when its owner goes away while it runs.
        struct Holder
        {
            QPointer<TfrmLumbrelMain> dialog;
            ~Holder() { delete dialog.data(); }
        } holder{new TfrmLumbrelMain(appHandle)};
        holder.dialog->edtNoString->setText(passedIn);
        holder.dialog->FormShow();
        if (holder.dialog->exec() != QDialog::Accepted || !holder.dialog)
            return;
        const QString text = holder.dialog->edtNoString->text();
        // A template left alone comes back byte for byte, even where its bytes are no valid GBK.
        g_result = text == passedIn ? original : vtext::toGbk(text);
        saved = true;
    });
    if (format)
        *format = g_result.constData();
    return saved;
}

} // extern "C"

static_assert(std::is_same_v<decltype(&DllGetNormalBillNo), GetNormalBillNoFn>);
