/*
 * Converts between QDateTime and a double of days since kBase, with whole days and time of day
 * handled separately.
 */
#include "daycount.h"

#include <cmath>

namespace daycount {

namespace {
const QDate kBase(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

double fromDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    const double days = double(kBase.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / kMsPerDay;
    // One day before the base at 06:00 gives -1 - 0.25 = -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime toDateTime(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return {};
    double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Rounding can reach a full day, which QTime cannot hold: 1.9999999999 becomes day 2 at 0 ms.
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        whole += value >= 0 ? 1 : -1;
    }
    const QDate day = kBase.addDays(qint64(whole));
    if (!day.isValid() || day.year() < 1 || day.year() > 9999)
        return {};
    return QDateTime(day, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

} // namespace daycount
