/*
 * Decides which actions of the main window are enabled. ApplyActionRights gives an administrator
 * login all of them; for others it resolves CheckRights once, then takes each action through
 * GetActionRightId, the library call and RightKindAllows. An action without a row in the action
 * table gets kind 0 and so ends up disabled, except Exit.
 */
#include "actionrights.h"

#include "actiontable.h"
#include "moduleframe.h"

#include <QAction>

namespace shell {

int GetActionRightId(const QString &actionName, std::uint8_t &kind)
{
    kind = 0;
    const ActionSpec *def = findAction(actionName);
    if (!def || def->kind == 0)
        return 0;
    // Repair_Track, for example, gives right 602 with kind 1, so only flags.Add decides about it.
    kind = std::uint8_t(def->kind);
    return def->rightId;
}

bool RightKindAllows(int kind, const TRightFlags &flags)
{
    switch (kind) {
    case 1:
        return flags.Add;
    case 2:
        return flags.Query;
    case 3:
        return flags.Add || flags.Query;
    case 5:
        return flags.Enable;
    default:
        return false;
    }
}

RightsPass ApplyActionRights(const QList<QAction *> &actions, const QString &loginName, std::int32_t userId,
                             vdb::Connection *connection, const QString &rightsLibraryPath,
                             const std::function<void()> &disableMenuLeaves)
{
    if (vframe::isAdministratorLogin(loginName, connection)) {
        for (QAction *a : actions)
            a->setEnabled(true);
        return RightsPass::Administrator;
    }
    if (disableMenuLeaves)
        disableMenuLeaves();

    // Loaded once for the whole pass (and kept: libraries are never unloaded).
    vframe::EntryStatus status = vframe::EntryStatus::Called;
    auto checkRights =
        reinterpret_cast<CheckRightsFn>(vframe::resolveLibraryEntry(rightsLibraryPath, "CheckRights", &status));

    for (QAction *a : actions) {
        // Upper-cased because the test for EXIT below is case sensitive; findAction would not need
        // it.
        const QString name = a->objectName().toUpper();
        std::uint8_t kind = 0;
        const int rightId = GetActionRightId(name, kind);
        bool called = false;
        // Cleared before every call: a rights library that leaves a byte unwritten must never hand on the rights of
        // the previous action.
        TRightFlags flags{};
        if (checkRights) {
            try {
                checkRights(&flags, connection, userId, rightId);
                called = true;
            } catch (...) {
                // A call that throws counts as no answer: the action is disabled whatever the
                // flags hold, and the loop goes on.
                called = false;
            }
        }
        if (name == QLatin1String("EXIT"))
            a->setEnabled(true);
        else
            a->setEnabled(called && RightKindAllows(kind, flags));
    }
    return checkRights ? RightsPass::Checked : RightsPass::LibraryMissing;
}

} // namespace shell
