#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

namespace nolari {

// Timestamps are UTC QDateTime values with millisecond precision.

// The current time in UTC, cut to whole milliseconds.
QDateTime nowUtc();

// The text form of dates in the local database: "yyyy-MM-dd HH:mm:ss.SSS" in UTC,
// e.g. "2026-03-01 09:05:07.042".
QString databaseDateText(const QDateTime& date);

// Reads the database date text back; nothing unless the text has exactly that form and names
// a real date and time.
std::optional<QDateTime> parseDatabaseDateText(QStringView text);
// The same for UTF-8 (or Latin-1) bytes, as a database column gives them.
std::optional<QDateTime> parseDatabaseDateText(QByteArrayView text);

// Seconds (with fraction) since 2001-01-01 00:00:00 UTC, the date form of the JSON records.
double referenceSeconds(const QDateTime& date);

// The date at the given reference seconds, rounded to the nearest millisecond. Nothing for a
// value that is not finite or lies outside the range QDateTime can hold.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

} // namespace nolari
