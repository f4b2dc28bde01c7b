/*
 * Checks the timestamp helpers. databaseDateText writes a UTC instant as text with milliseconds,
 * and parseDatabaseDateText accepts only that exact form, from UTF-16 or UTF-8. referenceSeconds
 * and dateFromReferenceSeconds convert to and from seconds since 2001-01-01 UTC and round trip to
 * the millisecond. nowUtc returns a UTC time with whole milliseconds.
 */
#include "core/Text/Timestamp.h"

#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace nolari;

namespace {

// Builds a UTC instant from calendar fields, including milliseconds.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(Timestamp, DatabaseTextIsUtcWithMilliseconds) {
    EXPECT_EQ(databaseDateText(utc(2026, 3, 1, 9, 5, 7, 42)), QStringLiteral("2026-03-01 09:05:07.042"));
    // A date in another zone is written as its UTC instant.
    const QDateTime rome(QDate(2026, 7, 1), QTime(12, 0), QTimeZone("Europe/Rome"));
    // Rome is two hours ahead of UTC in July, so local noon is written as 10:00.
    EXPECT_EQ(databaseDateText(rome), QStringLiteral("2026-07-01 10:00:00.000"));
}

TEST(Timestamp, DatabaseTextParsesStrictly) {
    EXPECT_EQ(parseDatabaseDateText(u"2026-03-01 09:05:07.042"), utc(2026, 3, 1, 9, 5, 7, 42));
    EXPECT_EQ(parseDatabaseDateText(u"1999-12-31 23:59:59.999"), utc(1999, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(parseDatabaseDateText(QByteArrayView("2024-02-29 00:00:00.000")), utc(2024, 2, 29, 0, 0, 0, 0));
    // Year 0001 is accepted; year 0000 in the bad list is not.
    EXPECT_EQ(parseDatabaseDateText(QByteArrayView("0001-01-01 00:00:00.000")), utc(1, 1, 1, 0, 0, 0, 0));
    // Rejects missing milliseconds, a T separator, a zone suffix, a comma before milliseconds,
    // single-digit fields, out-of-range hours, minutes, seconds and months, and impossible days;
    // 2025 and 1900 have no February 29, while 2024 does.
    const char16_t* bad[] = {
        u"",
        u"2026-03-01 09:05:07",
        u"2026-03-01T09:05:07.042",
        u"2026-03-01 09:05:07.042Z",
        u"2026-02-30 09:05:07.042",
        u"2026-03-01 24:00:00.000",
        u"2026-3-01 09:05:07.042",
        u"garbage text at all....",
        u"2026-03-01 09:05:07,042",
        u"2025-02-29 09:05:07.042",
        u"1900-02-29 00:00:00.000",
        u"2026-13-01 00:00:00.000",
        u"2026-00-10 00:00:00.000",
        u"0000-01-01 00:00:00.000",
        u"2026-01-01 12:60:00.000",
        u"2026-01-01 12:00:60.000",
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_FALSE(parseDatabaseDateText(QStringView(text)).has_value());
        // The UTF-8 overload must reject exactly what the UTF-16 overload rejects.
        EXPECT_FALSE(parseDatabaseDateText(QByteArrayView(QString::fromUtf16(text).toUtf8())).has_value());
    }
}

TEST(Timestamp, ReferenceSecondsRoundTripToTheMillisecond) {
    // Includes dates before 2001, which give negative seconds, and dates far after it.
    const QDateTime dates[] = {
        utc(2001, 1, 1, 0, 0, 0, 0),        utc(2026, 12, 12, 13, 36, 11, 42),
        utc(2026, 12, 12, 13, 36, 11, 999), utc(2026, 12, 12, 13, 36, 11, 1),
        utc(1970, 1, 1, 0, 0, 0, 7),        utc(1989, 6, 4, 22, 10, 5, 333),
        utc(2380, 5, 17, 3, 2, 1, 555),     utc(2001, 1, 1, 0, 0, 0, 1),
    };
    for (const auto& date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODateWithMs).toStdString());
        const auto back = dateFromReferenceSeconds(referenceSeconds(date));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
    }
    // One and a half seconds after the reference instant is exactly 1.5.
    EXPECT_DOUBLE_EQ(referenceSeconds(utc(2001, 1, 1, 0, 0, 1, 500)), 1.5);
    EXPECT_LT(referenceSeconds(utc(2000, 12, 31, 23, 59, 59, 0)), 0.0);
}

TEST(Timestamp, ReferenceSecondsRoundRatherThanTruncate) {
    // 0.042 s is not exact in binary: truncating 42.0 - epsilon would give 41 ms.
    for (int ms = 0; ms < 1000; ++ms) {
        // Every millisecond from 0 to 999 is added to a large whole number of seconds, where the
        // fraction keeps fewer exact bits, and each must come back as the same millisecond.
        const double seconds = 788918400.0 + ms / 1000.0;
        const auto date = dateFromReferenceSeconds(seconds);
        ASSERT_TRUE(date.has_value());
        ASSERT_EQ(date->time().msec(), ms) << seconds;
    }
}

TEST(Timestamp, ReferenceSecondsRejectNonFiniteAndHugeValues) {
    EXPECT_FALSE(dateFromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(dateFromReferenceSeconds(std::numeric_limits<double>::infinity()).has_value());
    // A finite but far out-of-range value gives no date, the same as NaN and infinity.
    EXPECT_FALSE(dateFromReferenceSeconds(1e300).has_value());
}

TEST(Timestamp, NowHasWholeMilliseconds) {
    const QDateTime now = nowUtc();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    // Whole milliseconds mean the millisecond text holds the full instant, so it parses back
    // equal.
    EXPECT_EQ(parseDatabaseDateText(databaseDateText(now)), now);
}
