#pragma once

// The 8-byte date-time that crosses the outside libraries' entries: a double counting days since 1899-12-30, its
// fraction the time of day (for days before the base the fraction still counts forwards from midnight). Local time,
// to the millisecond.

#include <QDateTime>

namespace daycount {

double fromDateTime(const QDateTime &value);
// An invalid QDateTime for values that are not finite or lie outside the years 1..9999.
QDateTime toDateTime(double value);

} // namespace daycount
