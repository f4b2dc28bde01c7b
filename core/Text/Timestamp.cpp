/*
 * Converts UTC timestamps between QDateTime, the fixed database text and seconds since 2001-01-01.
 * The text is read by hand at fixed positions and turned into milliseconds through a
 * days-from-civil formula. Reference seconds are rounded to milliseconds and bounded before a date
 * is built.
 */
#include "core/Text/Timestamp.h"

#include <QTimeZone>
#include <cmath>
#include <type_traits>

namespace nolari {

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978307200000LL;
// QDateTime handles far more, but beyond this a double no longer carries whole milliseconds.
constexpr double maxAbsMs = 9.0e15;

constexpr qint64 msPerDay = 86400000LL;

bool isLeapYear(int year) {
    // 1900 is not a leap year; 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must lie in 1..12; parseDateText checks this before calling.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day) {
    // Years start in March, so February's leap day falls last; January and February count with the
    // year before.
    year -= month <= 2;
    // Rounds down for negative years, so each era holds 400 whole years.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Example: 1970-01-01 gives year 1969, era 4, day of era 135080, and 4 × 146097 + 135080 −
    // 719468 = 0.
    return era * 146097 + qint64(dayOfEra) - 719468;
}

// Exactly "dddd-dd-dd dd:dd:dd.ddd", naming a real date and time. Read at fixed positions: the
// store reads one or two of these for every row it lists.
template <class Char> std::optional<QDateTime> parseDateText(const Char* text, qsizetype size) {
    if (size != 23 || text[4] != Char('-') || text[7] != Char('-') || text[10] != Char(' ') ||
        text[13] != Char(':') || text[16] != Char(':') || text[19] != Char('.'))
        return std::nullopt;
    using Unsigned = std::make_unsigned_t<Char>;
    bool digits = true;
    auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            // A unit below '0' wraps to a large unsigned value and one above '9' exceeds 9, so one
            // test rejects every non-digit.
            const unsigned digit = unsigned(Unsigned(text[i])) - unsigned('0');
            digits = digits && digit <= 9;
            value = value * 10 + int(digit);
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2), ms = number(20, 3);
    // The milliseconds need no bound: three digits give at most 999.
    if (!digits || year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const qint64 msOfDay = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + ms;
    // Example: "1970-01-02 00:00:01.500" gives 86400000 + 1500 = 86401500 ms.
    return QDateTime::fromMSecsSinceEpoch(
        daysFromCivil(year, unsigned(month), unsigned(day)) * msPerDay + msOfDay, Qt::UTC);
}

} // namespace

QDateTime nowUtc() {
    // Built in UTC so the value carries no local offset.
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);
}

QString databaseDateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> parseDatabaseDateText(QStringView text) {
    return parseDateText(text.utf16(), text.size());
}

std::optional<QDateTime> parseDatabaseDateText(QByteArrayView text) {
    return parseDateText(text.data(), text.size());
}

double referenceSeconds(const QDateTime& date) {
    // Example: 2001-01-01 00:00:01.500 UTC gives 1.5.
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Example: 1.0006 seconds rounds to 1001 ms.
    const double ms = std::round(seconds * 1000.0);
    if (std::fabs(ms) > maxAbsMs)
        return std::nullopt;
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms) + referenceEpochMs, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace nolari
