#pragma once

#include "platform_global.h"

#include <QColor>

namespace vgrid {

// Colours in the old Windows form $00BBGGRR ($0000FF red, $FF0000 blue, $00FF00 lime).
VPLATFORM_EXPORT QColor fromWinColor(quint32 bbggrr);
VPLATFORM_EXPORT quint32 toWinColor(const QColor &color);

} // namespace vgrid
