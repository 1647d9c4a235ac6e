#pragma once

// Rules every editor of every window keeps, applied once for the whole application (installed when the application
// object is made, so no window can miss them):
// - a drop-down or spin box (dates included) takes the mouse wheel only while it has the focus; otherwise the wheel
//   scrolls what lies under it, and a wheel never gives such an editor the focus;
// - a date editor refuses a date that does not exist: a typed character it cannot take (month 13, day 45) restores
//   the date it held when the user began typing and says so, instead of leaving some other date behind.

#include "platform_global.h"

#include <QObject>

namespace vui {

class VPLATFORM_EXPORT EditorGuard : public QObject
{
    Q_OBJECT

public:
    // The text shown when a typed date does not exist.
    static QString invalidDateText();
    // Installs the guard on the running application (once; later calls do nothing).
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace vui
