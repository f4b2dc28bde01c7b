// The dates of the remote sync tables, as the REST client writes and reads them.
#include "Auth/RestClient.h"

#include <QString>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Builds a UTC instant with milliseconds, the precision both writers keep.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(RemoteTimestampTest, WritesUtcWithThreeFractionalDigits) {
    // Rome is UTC+2 in May, so local 12:00:00.120 is written as 10:00:00.120Z.
    const QDateTime rome = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 120), QTimeZone("Europe/Rome"));
    EXPECT_EQ(RestClient::bodyDateText(rome), QStringLiteral("2024-05-01T10:00:00.120Z"));
    // Whole seconds still get a .000 fraction.
    EXPECT_EQ(RestClient::filterDateText(utc(2024, 5, 1, 10, 0, 0, 0)),
              QStringLiteral("2024-05-01T10:00:00.000Z"));
}

TEST(RemoteTimestampTest, ReadsTheFormsTheDatabasePrints) {
    struct Case {
        const char* text;
        std::optional<QDateTime> date;
    };
    const QDateTime base = utc(2024, 5, 1, 10, 0, 0, 0);
    // Short fractions scale up (.12 is 120 ms, .5 is 500), long ones are cut rather than rounded
    // (.999999999 is 999), offsets may be hh, hhmm or hh:mm, text with no zone reads as UTC, and
    // an offset can cross a year: 23:59:59.999-01:00 is 2025-01-01 00:59:59.999. Refused are a
    // date missing from the calendar, a space separator, hour 24, an empty or ten-digit fraction,
    // malformed or 24-hour offsets, trailing text, missing seconds and a one-digit month.
    const Case cases[] = {
        {"2024-05-01T10:00:00.12+00:00", base.addMSecs(120)},
        {"2024-05-01T10:00:00+00:00", base},
        {"2024-05-01T12:00:00.123+0200", base.addMSecs(123)},
        {"2024-05-01T07:30:00-02:30", base},
        {"2024-05-01T12:00:00+02", base},
        {"2024-05-01T10:00:00.123456+00:00", base.addMSecs(123)},
        {"2024-05-01T10:00:00.999999999Z", base.addMSecs(999)},
        {"2024-05-01T10:00:00.5Z", base.addMSecs(500)},
        {"2024-05-01T10:00:00.123", base.addMSecs(123)},
        {"2024-12-31T23:59:59.999-01:00", utc(2025, 1, 1, 0, 59, 59, 999)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0, 0)},
        // Refused.
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00.1234567890Z", std::nullopt},
        {"2024-05-01T10:00:00+2", std::nullopt},
        {"2024-05-01T10:00:00+02:0", std::nullopt},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-05-01T10:00:00Zx", std::nullopt},
        {"2024-05-01T10:00", std::nullopt},
        {"2024-5-01T10:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RestClient::parseDate(QString::fromLatin1(c.text)), c.date);
    }
}

TEST(RemoteTimestampTest, WrittenTextReadsBackToTheSameMillisecond) {
    for (const QDateTime& date :
         {utc(2001, 1, 1, 0, 0, 0, 0), utc(2026, 3, 1, 9, 5, 7, 1), utc(2099, 12, 31, 23, 59, 59, 999)}) {
        // Instants from 2001 to 2099, including millisecond 999, must survive both writers
        // unchanged.
        EXPECT_EQ(RestClient::parseDate(RestClient::bodyDateText(date)), date);
        EXPECT_EQ(RestClient::parseDate(RestClient::filterDateText(date)), date);
    }
}
