#pragma once

// The rights pass of the main window: which actions a user may choose, from the rights library, once at the first
// show.

#include "rights.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
namespace vdb {
class Connection;
}

namespace shell {

// The rights module id and check kind of an action name (letter case ignored); 0 and kind 0 for a name without a
// rights row.
int GetActionRightId(const QString &actionName, std::uint8_t &kind);

// Whether a check kind lets the user have the action: 1 Add, 2 Query, 3 Add or Query, 5 Enable; any other kind
// never does.
bool RightKindAllows(int kind, const TRightFlags &flags);

enum class RightsPass {
    Administrator,  // every action enabled, the rights library not asked
    Checked,        // every action asked of the rights library
    LibraryMissing, // the library or its export is missing: only Exit is enabled
};

// Enables or disables each action by its name. The administrator login (letter case and surrounding blanks ignored)
// gets every action. Everybody else: `disableMenuLeaves` runs first, the rights library at `rightsLibraryPath` is
// loaded once for the pass and asked once per action with freshly cleared flags; "Exit" always stays enabled.
RightsPass ApplyActionRights(const QList<QAction *> &actions, const QString &loginName, std::int32_t userId,
                             vdb::Connection *connection, const QString &rightsLibraryPath,
                             const std::function<void()> &disableMenuLeaves = {});

} // namespace shell
