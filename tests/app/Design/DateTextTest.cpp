// Runs with LANG/LC_ALL/LC_TIME=en_US.UTF-8 and TZ=America/New_York (see CMakeLists.txt).
#include "Design/DateText.h"

#include <QLocale>
#include <QRegularExpression>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unicode/locid.h>

using namespace nolari;

namespace {

// 19:07 UTC: 14:07 in New York (EST), 20:07 in Rome, 04:07 the next day in Tokyo.
const QDateTime kInstant(QDate(2024, 3, 5), QTime(19, 7), Qt::UTC);

class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment the texts must not follow.
        ASSERT_EQ(qEnvironmentVariable("TZ"), QStringLiteral("America/New_York"));
        ASSERT_EQ(QLocale::system().name(), QStringLiteral("en_US"));
        ASSERT_STREQ(icu::Locale::getDefault().getLanguage(), "en");
    }
    void TearDown() override { setTimeZone("America/New_York"); }
    static void setTimeZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
};

bool hasTwelveHourMarks(const QString& text) {
    return text.contains(QRegularExpression(QStringLiteral("\\b(AM|PM|am|pm|a\\.m\\.|p\\.m\\.)\\b")));
}

TEST_F(DateTextTest, ItalianTwentyFourHourInTheHostTimeZone) {
    const QString shortText = nolariShort(kInstant);
    const QString longText = nolariLong(kInstant);
    const QString timeText = nolariTime(kInstant);
    SCOPED_TRACE(QStringList({shortText, longText, timeText}).join(QStringLiteral(" | ")).toStdString());

    // Medium date: day, abbreviated Italian month, year; short 24-hour time in New York.
    EXPECT_TRUE(shortText.contains(QRegularExpression(QStringLiteral("^5 mar 2024\\D+14:07$"))));
    // Full date: Italian weekday and month names.
    EXPECT_TRUE(longText.contains(QRegularExpression(QStringLiteral("^martedì 5 marzo 2024\\D+14:07$"))));
    EXPECT_EQ(timeText, QStringLiteral("14:07"));
    for (const QString& text : {shortText, longText, timeText})
        EXPECT_FALSE(hasTwelveHourMarks(text));

    // A time after noon with a leading zero in the morning: the hour is never 12-hour based.
    const QDateTime morning(QDate(2024, 3, 5), QTime(14, 5), Qt::UTC);
    EXPECT_EQ(nolariTime(morning), QStringLiteral("09:05"));
    EXPECT_EQ(nolariShort(QDateTime()), QString());
}

TEST_F(DateTextTest, FollowsAChangeOfTheTimeZone) {
    EXPECT_EQ(nolariTime(kInstant), QStringLiteral("14:07"));
    setTimeZone("Asia/Tokyo");
    EXPECT_EQ(nolariTime(kInstant), QStringLiteral("04:07"));
    EXPECT_TRUE(nolariShort(kInstant).startsWith(QStringLiteral("6 mar 2024")));
    setTimeZone("Europe/Rome");
    EXPECT_EQ(nolariTime(kInstant), QStringLiteral("20:07"));
}

} // namespace
