/*
 * Converts colours by moving whole bytes, red lowest; the top byte and alpha are dropped.
 */
#include "grid/colors.h"

namespace vgrid {

QColor fromWinColor(quint32 bbggrr)
{
    return QColor(int(bbggrr & 0xFF), int((bbggrr >> 8) & 0xFF), int((bbggrr >> 16) & 0xFF));
}

quint32 toWinColor(const QColor &color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

} // namespace vgrid
