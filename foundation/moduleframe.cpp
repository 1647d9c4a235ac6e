#include "moduleframe.h"

#include "dataset/guard.h"
#include "db/connection.h"
#include "ui/messages.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <new>

TFormatSettings ModuleFormatSettings;

QDate TFormatSettings::toDate(const QString &text) const
{
    return QDate::fromString(text.trimmed(), shortDateFormat);
}

QDateTime TFormatSettings::toDateTime(const QString &text) const
{
    const QString t = text.trimmed();
    QDateTime value = QDateTime::fromString(t, dateTimeFormat());
    if (!value.isValid()) {
        const QDate day = toDate(t);
        if (day.isValid())
            value = day.startOfDay();
    }
    return value;
}

namespace vframe {

namespace {

Q_LOGGING_CATEGORY(lcFrame, "velmora.frame")

QWidget *ownerOf(vui::HostContext *host)
{
    if (host && host->mainWindow)
        return host->mainWindow;
    return vui::Messages::owner();
}

} // namespace

void reportException(vui::HostContext *host, std::exception_ptr error) noexcept
{
    QString text;
    QString detail;
    try {
        std::rethrow_exception(error);
    } catch (const vdb::DbError &e) {
        text = e.text();
        detail = e.detail();
    } catch (const std::bad_alloc &) {
        text = QStringLiteral("内存不足");
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("未知错误");
    }
    try {
        vui::Messages::except(ownerOf(host), text, detail);
    } catch (...) {
        qCCritical(lcFrame) << "cannot show the error:" << text;
    }
}

void reportLibraryMissing() noexcept
{
    try {
        vui::Messages::libraryLoadFailed(vui::Messages::owner());
    } catch (...) {
    }
}

namespace {
// A dynamic property: every module library keeps its own copy of the window classes, the host sees only QWidgets.
constexpr char kOpeningFailed[] = "velmoraOpeningFailed";
} // namespace

void openingFailed(QWidget *window, std::exception_ptr error) noexcept
{
    if (!window || openingHasFailed(window))
        return;
    window->setProperty(kOpeningFailed, true);
    // Nothing of the window runs any more: a timer of its own would read again, and say it again, under the box.
    for (QTimer *timer : window->findChildren<QTimer *>())
        timer->stop();
    try {
        vds::runGuarded(window, [&] { std::rethrow_exception(error); });
    } catch (...) {
        qCCritical(lcFrame) << "cannot show why a window failed to open";
    }
    // Queued after the box: the window may still be in its show, or its creator may still hold it.
    QMetaObject::invokeMethod(
        window, [window] { window->close(); }, Qt::QueuedConnection);
}

bool openingHasFailed(const QWidget *window)
{
    return window && window->property(kOpeningFailed).toBool();
}

void showForm(vui::HostContext *host, QWidget *form, bool showAsMDIChild)
{
    form->setAttribute(Qt::WA_DeleteOnClose);
    QMdiArea *area = host ? host->mdiArea : nullptr;
    if (showAsMDIChild && area) {
        QMdiSubWindow *sub = area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setObjectName(form->objectName());
        // A form that closes itself would otherwise leave an empty frame behind in the MDI area.
        QObject::connect(form, &QObject::destroyed, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
        sub->show();
        area->setActiveSubWindow(sub);
        return;
    }

    QWidget *owner = ownerOf(host);
    if (showAsMDIChild) {
        // No MDI area to live in: a plain window of the host.
        form->setParent(owner, Qt::Window);
        form->show();
        return;
    }

    if (auto *dialog = qobject_cast<QDialog *>(form)) {
        if (!dialog->parentWidget() && owner)
            dialog->setParent(owner, dialog->windowFlags() | Qt::Dialog);
        dialog->exec(); // deletes the dialog on the way out (WA_DeleteOnClose)
        return;
    }
    if (!form->parentWidget() && owner)
        form->setParent(owner, Qt::Window);
    else
        form->setWindowFlag(Qt::Window);
    form->setWindowModality(Qt::ApplicationModal);
    QPointer<QWidget> alive(form);
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    if (alive)
        loop.exec(QEventLoop::DialogExec);
}

QFunctionPointer resolveLibraryEntry(const QString &libraryPath, const char *entry, EntryStatus *status, QString *error)
{
    auto fail = [&](EntryStatus s, const QString &text) -> QFunctionPointer {
        if (status)
            *status = s;
        if (error)
            *error = text;
        qCWarning(lcFrame).noquote() << text;
        return nullptr;
    };
    // An absolute path of an existing file only: never a search through other folders.
    if (libraryPath.isEmpty() || !QFileInfo(libraryPath).isAbsolute() || !QFileInfo(libraryPath).isFile())
        return fail(EntryStatus::LibraryMissing, QStringLiteral("library not found: %1").arg(libraryPath));
    QLibrary library(libraryPath);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return fail(EntryStatus::LibraryMissing,
                    QStringLiteral("cannot load %1: %2").arg(libraryPath, library.errorString()));
    QFunctionPointer fn = library.resolve(entry);
    if (!fn)
        return fail(EntryStatus::EntryMissing,
                    QStringLiteral("%1 has no entry %2").arg(libraryPath, QString::fromLatin1(entry)));
    if (status)
        *status = EntryStatus::Called;
    return fn;
}

QFunctionPointer windowLibraryEntry(QWidget *window, const QString &libraryName, const char *entry)
{
    EntryStatus status = EntryStatus::Called;
    const QFunctionPointer fn = resolveLibraryEntry(LibraryPath(libraryName), entry, &status);
    if (status == EntryStatus::LibraryMissing)
        vui::Messages::libraryLoadFailed(window);
    return fn;
}

QString administratorLogin(vdb::Connection *connection)
{
    QString login;
    if (connection && connection->isOpen()) {
        try {
            login = connection->scalar(QStringLiteral("SELECT AdministratorLogin FROM SysParam")).toString().trimmed();
        } catch (const vdb::DbError &e) {
            // Unknown is nobody: a failed read never hands the rights to whoever has the default name.
            qCWarning(lcFrame).noquote() << "administrator login not read:" << e.text();
            return {};
        }
    }
    return login.isEmpty() ? QStringLiteral("KOVER") : login;
}

QString administratorLogin()
{
    return administratorLogin(ModuleCnn);
}

bool isAdministratorLogin(const QString &login, vdb::Connection *connection)
{
    const QString administrator = administratorLogin(connection);
    return !administrator.isEmpty() && login.trimmed().compare(administrator, Qt::CaseInsensitive) == 0;
}

bool isAdministratorLogin(const QString &login)
{
    return isAdministratorLogin(login, ModuleCnn);
}

} // namespace vframe
