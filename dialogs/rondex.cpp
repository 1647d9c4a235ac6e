/*
 * Exports one C entry per pick-one list. Each entry passes its list's configuration function to a
 * shared routine, which builds the dialog, loads it, runs it modally and returns the accepted row.
 * Most entries reduce that row to the id in its first column, while the user record and the group
 * number copy texts out of it. Result addresses are cleared before the dialog opens, so a
 * cancelled or failed pick leaves zeros there. Exceptions are held at two levels: the picker
 * reports them to the user, and a noexcept wrapper turns whatever is left into a fallback value.
 */
#include "rondex.h"

#include "pickers.h"
#include "projectfun.h"

#include "db/connection.h"
#include "text/gbk.h"
#include "ui/messages.h"

#include <QApplication>
#include <QPointer>

#include <cstring>
#include <optional>
#include <type_traits>

using namespace rondex;

namespace {

// Shows one picker modally and gives back the picked row. Everything is caught here: nothing may leave an entry.
std::optional<QVariantList> pick(QWidget *owner, vdb::Connection *connection, PickerConfig (*makeConfig)(int),
                                 int extra)
{
    try {
        // Widgets need a QApplication. With no application object, or just a QCoreApplication, the
        // cast gives null and the pick ends without a message.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return std::nullopt;
        if (!connection) {
            vui::Messages::except(owner, QStringLiteral("没有数据库连接"));
            return std::nullopt;
        }
        // Assigned ahead of makeConfig and the dialog's constructor, so whatever they read from it
        // is this call's connection.
        ModuleCnn = connection;
        // Held by a guarded pointer: the owner may be closed while the dialog runs, which deletes the dialog with
        // it. Whatever happens, no dialog of this library outlives the call.
        struct Holder
        {
            QPointer<PickerDialog> dialog;
            // The pointer turns null when the dialog is destroyed elsewhere, and deleting null
            // does nothing, so the dialog is deleted exactly once on every path out.
            ~Holder() { delete dialog.data(); }
        } holder{new PickerDialog(makeConfig(extra), *connection, owner)};
        holder.dialog->load();
        // The pointer is tested after exec, not before: the dialog may vanish while exec runs its
        // event loop, and pickedRow must not be called on it then.
        if (holder.dialog->exec() != QDialog::Accepted || !holder.dialog)
            return std::nullopt;
        QVariantList row = holder.dialog->pickedRow();
        if (row.isEmpty())
            return std::nullopt;
        return row;
    } catch (const std::exception &e) {
        vui::Messages::except(owner, QString::fromUtf8(e.what()));
    } catch (...) {
        vui::Messages::except(owner, QStringLiteral("未知错误"));
    }
    return std::nullopt;
}

// Adapts a configuration function without parameters to the pointer type that pick takes; the int
// is dropped. Make is a template argument, so each instance is an ordinary function with its own
// address.
template <PickerConfig (*Make)()> PickerConfig noExtra(int)
{
    return Make();
}

// Runs the rest of an entry (filling the caller's record) so that not even an allocation failure leaves it.
template <typename R, typename Fn> R guarded(R fallback, Fn fn) noexcept
{
    try {
        return fn();
    } catch (...) {
        return fallback;
    }
}

// An id that is missing or not a number reads as 0, so such a row looks the same to the caller as
// no pick.
std::int32_t pickId(QWidget *owner, vdb::Connection *connection, PickerConfig (*makeConfig)(int),
                    int extra = 0) noexcept
{
    return guarded(0, [&] {
        const std::optional<QVariantList> row = pick(owner, connection, makeConfig, extra);
        return row ? row->value(0).toInt() : 0;
    });
}

} // namespace

extern "C" {

Q_DECL_EXPORT bool DllUserSelect1(QWidget *owner, void *, vdb::Connection *connection, std::int32_t,
                                  std::int32_t *userId)
{
    if (userId)
        *userId = 0;
    const std::int32_t id = pickId(owner, connection, &noExtra<employeeListConfig>);
    if (userId)
        *userId = id;
    return id != 0;
}

Q_DECL_EXPORT void DllUserSelect2(TUserSelection *selection, QWidget *owner, void *, vdb::Connection *connection,
                                  std::int32_t)
{
    if (selection)
        std::memset(selection, 0, sizeof(TUserSelection));
    // The bool merely gives guarded a return type and is discarded; the caller tells success from
    // Autoid.
    guarded(false, [&] {
        const std::optional<QVariantList> row = pick(owner, connection, &noExtra<employeeListConfig>, 0);
        // The dialog has already run by now, so a null selection still shows it and then drops the
        // pick.
        if (!row || !selection)
            return false;
        // Filled locally and assigned in one step: if a conversion throws, the caller's record
        // stays all zero instead of half filled.
        TUserSelection picked{};
        picked.Autoid = row->value(UserAutoid).toInt();
        vtext::writeGbkField(picked.EmployName, sizeof picked.EmployName,
                             row->value(UserEmployName).toString().trimmed());
        vtext::writeGbkField(picked.LoginId, sizeof picked.LoginId, row->value(UserLoginId).toString().trimmed());
        *selection = picked;
        return true;
    });
}

Q_DECL_EXPORT std::int32_t DllPLSelect(QWidget *owner, void *, vdb::Connection *connection, std::int32_t)
{
    return pickId(owner, connection, &noExtra<productLineListConfig>);
}

Q_DECL_EXPORT std::int32_t DllWarehouseSelect(QWidget *owner, void *, vdb::Connection *connection, std::int32_t kind,
                                              std::int32_t)
{
    // kind travels unchanged as the extra value, so kind 500 ends in warehouseListConfig(500).
    return pickId(owner, connection, &warehouseListConfig, kind);
}

Q_DECL_EXPORT std::int32_t DllCustomerSelect(QWidget *owner, void *, vdb::Connection *connection, std::int32_t)
{
    return pickId(owner, connection, &noExtra<customerListConfig>);
}

Q_DECL_EXPORT std::int32_t DllPTSelect(QWidget *owner, void *, vdb::Connection *connection, std::int32_t)
{
    return pickId(owner, connection, &noExtra<productTypeConfig>);
}

Q_DECL_EXPORT std::int32_t DllMaterialSelect(QWidget *owner, void *, vdb::Connection *connection,
                                             std::int32_t productTypeId, std::int32_t)
{
    return pickId(owner, connection, &materialListConfig, productTypeId);
}

Q_DECL_EXPORT bool DllGroupNoSelect(QWidget *owner, void *, vdb::Connection *connection, char *groupNo, std::int32_t)
{
    if (groupNo)
        std::memset(groupNo, 0, kGroupNoBufferSize);
    return guarded(false, [&] {
        const std::optional<QVariantList> row = pick(owner, connection, &noExtra<groupNoListConfig>, 0);
        if (!row)
            return false;
        if (groupNo) {
            char picked[kGroupNoBufferSize];
            vtext::writeGbkField(picked, kGroupNoBufferSize, row->value(GroupNo).toString().trimmed());
            std::memcpy(groupNo, picked, kGroupNoBufferSize);
        }
        // True says that a row was picked, even when groupNo is null or the trimmed text is empty.
        return true;
    });
}

Q_DECL_EXPORT std::int32_t DllErrorMessage(QWidget *owner, void *, vdb::Connection *connection, std::int32_t)
{
    return pickId(owner, connection, &noExtra<errorMessageConfig>);
}

Q_DECL_EXPORT std::int32_t DllERReason(QWidget *owner, void *, vdb::Connection *connection, std::int32_t errorMessageId,
                                       std::int32_t)
{
    return pickId(owner, connection, &errorReasonListConfig, errorMessageId);
}

} // extern "C"

// The signatures callers resolve must be the ones defined here.
static_assert(std::is_same_v<decltype(&DllUserSelect1), DllUserSelect1Fn>);
// Names exported as extern "C" carry no parameter types, so a mismatch would otherwise load
// normally and go wrong at the call.
static_assert(std::is_same_v<decltype(&DllUserSelect2), DllUserSelect2Fn>);
static_assert(std::is_same_v<decltype(&DllPLSelect), DllPLSelectFn>);
static_assert(std::is_same_v<decltype(&DllWarehouseSelect), DllWarehouseSelectFn>);
static_assert(std::is_same_v<decltype(&DllCustomerSelect), DllCustomerSelectFn>);
static_assert(std::is_same_v<decltype(&DllPTSelect), DllPTSelectFn>);
static_assert(std::is_same_v<decltype(&DllMaterialSelect), DllMaterialSelectFn>);
static_assert(std::is_same_v<decltype(&DllGroupNoSelect), DllGroupNoSelectFn>);
static_assert(std::is_same_v<decltype(&DllErrorMessage), DllErrorMessageFn>);
static_assert(std::is_same_v<decltype(&DllERReason), DllERReasonFn>);
