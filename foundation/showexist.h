#pragma once

// Finding an open window before opening a second one: the host's MDI children and the program's top-level windows,
// by form name.

#include <QString>

class QWidget;
namespace vui {
struct HostContext;
}

namespace vframe {

// The open form of that name (letter case ignored): an MDI child of the host first (its sub-window carries the
// form's name), then a top-level window of the program; null when none.
QWidget *findExistForm(vui::HostContext *host, const QString &formName);

// Brings an open form of that name to the front: restored when minimised, shown when hidden, raised and focused.
// False when none is open.
bool ShowExistForm(vui::HostContext *host, const QString &formName);

} // namespace vframe
