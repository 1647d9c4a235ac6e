#pragma once

#include "platform_global.h"

class QMainWindow;
class QMdiArea;

namespace vui {

// What the host hands to every window entry in place of the application and screen objects: the main window (owner of
// message boxes and modal dialogs) and the MDI area where module windows live. Entries keep the argument order of
// their shapes; Application is a HostContext*, Screen is the same pointer or null.
struct HostContext
{
    QMainWindow *mainWindow = nullptr;
    QMdiArea *mdiArea = nullptr;
};

} // namespace vui
