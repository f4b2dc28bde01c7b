#pragma once

#include <QDateTime>
#include <QString>

namespace nolari {

// Date texts in Italian ("it_IT") whatever the process locale, with a 24-hour clock, in the
// host's current time zone (a change of TZ is followed from the next call on). Each call builds
// a fresh formatter, so the functions are safe from any thread. An invalid date gives "".

// Medium date and short time, e.g. "5 mar 2024, 14:07".
QString nolariShort(const QDateTime& at);
// Full date with the weekday and short time, e.g. "martedì 5 marzo 2024 14:07".
QString nolariLong(const QDateTime& at);
// Short time only, e.g. "14:07".
QString nolariTime(const QDateTime& at);

} // namespace nolari
