#pragma once

// The frame every module library's window entries are built on: the library's date format record, the guarded entry
// that opens one window as an MDI child of the host or modally, and loading module libraries by absolute path.

#include "projectfun.h"

#include "ui/hostcontext.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QFunctionPointer>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace vdb {
class Connection;
}

// The date and time format record of one module library, used wherever module code turns text into a date.
struct TFormatSettings
{
    QLocale locale = QLocale::system();
    QChar dateSeparator = QLatin1Char('-');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("yyyy-MM-dd");
    QString shortTimeFormat = QStringLiteral("HH:mm:ss");

    QString dateTimeFormat() const { return shortDateFormat + QLatin1Char(' ') + shortTimeFormat; }
    QString formatDate(const QDate &date) const { return date.toString(shortDateFormat); }
    QString formatDateTime(const QDateTime &value) const { return value.toString(dateTimeFormat()); }
    // Invalid when the text is not a date of this format.
    QDate toDate(const QString &text) const;
    // A date-time, or a date alone taken at midnight; invalid otherwise.
    QDateTime toDateTime(const QString &text) const;
};

// This library's own copy (hidden visibility keeps it per library).
extern TFormatSettings ModuleFormatSettings;

namespace vframe {

// Shows what was thrown with the caption "Except", owned by the host's main window. Never throws.
void reportException(vui::HostContext *host, std::exception_ptr error) noexcept;

// Runs body and reports anything it throws; true when it returned normally. Every extern "C" entry runs its work
// through this, so no exception ever leaves a library.
template <typename Body> bool guarded(vui::HostContext *host, Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        reportException(host, std::current_exception());
        return false;
    }
}

// A window whose opening failed (the database failed while it was being built): the error is shown once and the
// window closes once the event that opened it is over (a form is never deleted inside its own constructor or show),
// instead of staying half-built. Later failures of the same opening show nothing more; the host's search for an open
// window passes over it. Never throws.
void openingFailed(QWidget *window, std::exception_ptr error) noexcept;
// True once the window's opening failed (it is closing).
bool openingHasFailed(const QWidget *window);

// Shows a newly created form, which frees itself when closed: as an MDI child of the host (the sub-window carries the
// form's object name, so the host finds an open window by it; returns at once) or modally (returns after it closed).
void showForm(vui::HostContext *host, QWidget *form, bool showAsMDIChild);

// The window entry of the standard frame: keeps the connection in ModuleCnn, creates the form with `create`, and shows
// it. One new window per call; the host looks for an open one before calling. Returns the form while it lives.
template <typename Factory>
auto openEntryForm(vui::HostContext *host, vdb::Connection *connection, bool showAsMDIChild, Factory &&create) noexcept
    -> QPointer<std::remove_pointer_t<decltype(create())>>
{
    using Form = std::remove_pointer_t<decltype(create())>;
    QPointer<Form> result;
    guarded(host, [&] {
        ModuleCnn = connection;
        std::unique_ptr<Form> form(std::forward<Factory>(create)());
        if (!form)
            return;
        result = form.get();
        showForm(host, form.release(), showAsMDIChild);
    });
    return result;
}

// The same for a form built by its default constructor; `init` sets the properties the entry carries (record id...).
template <typename Form, typename Init>
QPointer<Form> runEntry(vui::HostContext *host, vdb::Connection *connection, bool showAsMDIChild, Init &&init) noexcept
{
    return openEntryForm(host, connection, showAsMDIChild, [&]() -> Form * {
        auto form = std::make_unique<Form>();
        init(*form);
        return form.release();
    });
}

template <typename Form>
QPointer<Form> runEntry(vui::HostContext *host, vdb::Connection *connection, bool showAsMDIChild) noexcept
{
    return runEntry<Form>(host, connection, showAsMDIChild, [](Form &) {});
}

enum class EntryStatus {
    Called,         // the entry ran and returned normally
    LibraryMissing, // the library could not be loaded ("调用动态库失败！" was shown)
    EntryMissing,   // loaded, but without that export (nothing shown)
    Raised,         // the entry threw; swallowed
};

// "调用动态库失败！" with the caption "提示" and the information icon. Never throws.
void reportLibraryMissing() noexcept;

// Loads a library by absolute path and finds one export. The library is never unloaded again: windows it opened may
// outlive the call. Null when the library or the export is missing; `status` and `error` tell which.
QFunctionPointer resolveLibraryEntry(const QString &libraryPath, const char *entry, EntryStatus *status = nullptr,
                                     QString *error = nullptr);

// An export of the library of that base name for a window to call directly (a picker dialog): null when the library
// is missing (said to the user over `window`) or lacks the export.
QFunctionPointer windowLibraryEntry(QWidget *window, const QString &libraryName, const char *entry);

// Loads the library of that base name from the program's library folder and calls one entry, as the host does for a
// menu action: a missing library shows "调用动态库失败！", a missing entry is skipped silently, and what the entry
// throws is swallowed.
template <typename Fn, typename... Args>
EntryStatus callLibraryEntryAt(const QString &libraryPath, const char *entry, Args... args) noexcept
{
    EntryStatus status = EntryStatus::Called;
    QFunctionPointer fn = nullptr;
    try {
        fn = resolveLibraryEntry(libraryPath, entry, &status);
    } catch (...) {
        status = EntryStatus::LibraryMissing;
    }
    if (status == EntryStatus::LibraryMissing) {
        reportLibraryMissing();
        return status;
    }
    if (!fn)
        return EntryStatus::EntryMissing;
    try {
        reinterpret_cast<Fn>(fn)(args...);
    } catch (...) {
        return EntryStatus::Raised;
    }
    return EntryStatus::Called;
}

template <typename Fn, typename... Args>
EntryStatus callLibraryEntry(const QString &libraryName, const char *entry, Args... args) noexcept
{
    return callLibraryEntryAt<Fn>(LibraryPath(libraryName), entry, args...);
}

// The login of the built-in administrator, who passes every rights check. Kept with the database
// (SysParam.AdministratorLogin, written at the first-start set-up, "KOVER" unless set there), where every client
// reads the same name and only the system settings change it; never from a file a user can edit. "KOVER" without a
// connection; empty (nobody) when it cannot be read. The forms without a connection ask ModuleCnn.
QString administratorLogin(vdb::Connection *connection);
QString administratorLogin();
bool isAdministratorLogin(const QString &login, vdb::Connection *connection);
bool isAdministratorLogin(const QString &login);

} // namespace vframe
