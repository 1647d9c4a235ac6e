#pragma once

#include "platform_global.h"

#include <functional>

class QWidget;

namespace vds {

// Runs a window handler: Abort is a silent refusal, any other exception is shown with the caption "Except".
// True when the handler ran to its end. Exceptions never leave a Qt event handler this way.
VPLATFORM_EXPORT bool runGuarded(QWidget *parent, const std::function<void()> &handler);

} // namespace vds
