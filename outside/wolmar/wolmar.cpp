// A user's rights on one function: the RightList of the user's own workgroup, or the catalogue's DefaultValue for a
// function the group has no entry for, so the rights that apply are the ones the workgroups window shows.

#include "rightlist.h"
#include "rights.h"

#include "db/connection.h"

#include <QSqlQuery>

#include <type_traits>

namespace {

TRightFlags rightsOf(vdb::Connection &c, std::int32_t userId, std::int32_t rightsModuleId)
{
    // 0 names the category rows, which grant nothing.
    if (rightsModuleId == 0)
        return {};
    const QString funcName = QString::number(rightsModuleId);
    // A function outside the catalogue grants nothing, whatever a stale RightList still says about it.
    QSqlQuery catalogue = c.exec(QStringLiteral("SELECT DefaultValue FROM PowerList WHERE FuncName = ?"), {funcName});
    bool inCatalogue = false;
    TRightFlags defaults;
    while (catalogue.next()) {
        inCatalogue = true;
        // The number 217 names two rows; what either offers by default applies.
        defaults = rightlist::unite(defaults, rightlist::decodeRights(rightlist::fromStored(catalogue.value(0))));
    }
    if (!inCatalogue)
        return {};

    const QString groupId =
        c.scalar(QStringLiteral("SELECT WorkGroupId FROM ScanUser WHERE Autoid = ?"), {userId}).toString().trimmed();
    if (groupId.isEmpty())
        return {};
    // Membership is the user's own group only: the exact WorkgroupId, no parent or child groups.
    QSqlQuery group =
        c.exec(QStringLiteral("SELECT RightList FROM WorkGroup WHERE WorkgroupId = ? ORDER BY Autoid"), {groupId});
    if (!group.next())
        return {};
    const QList<rightlist::Entry> entries = rightlist::decodeList(rightlist::fromStored(group.value(0)));
    if (const auto granted = rightlist::rightsFor(entries, funcName))
        return rightlist::decodeRights(*granted);
    return defaults;
}

} // namespace

extern "C" {

Q_DECL_EXPORT void CheckRights(TRightFlags *rights, vdb::Connection *connection, std::int32_t userId,
                               std::int32_t rightsModuleId)
{
    if (!rights)
        return;
    *rights = TRightFlags{};
    if (!connection)
        return;
    try {
        *rights = rightsOf(*connection, userId, rightsModuleId);
    } catch (...) {
        *rights = TRightFlags{};
    }
}

} // extern "C"

static_assert(std::is_same_v<decltype(&CheckRights), CheckRightsFn>);
