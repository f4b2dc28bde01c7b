#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace nolari {

// Dates as the remote sync tables exchange them.

// Request bodies: UTC, "T" between date and time, three fractional digits, no zone designator:
// "2024-05-01T10:00:00.123".
QString remoteBodyDateText(const QDateTime& date);

// Query filters: the same text followed by "Z".
QString remoteFilterDateText(const QDateTime& date);

// Reads a timestamp as the database prints it: "YYYY-MM-DDTHH:MM:SS", then optionally a point and
// 1 to 9 fractional digits (cut to the millisecond), then optionally "Z", "±HH:MM", "±HHMM" or
// "±HH" (none means UTC). Anything else, or a date or time that does not exist, gives nothing.
std::optional<QDateTime> parseRemoteTimestamp(QStringView text);

} // namespace nolari
