// The rows of the usage section: the meters' amounts, colours and bars, and the plan line.
#include "app/Usage/UsageStore.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace nolari {
namespace {

// Checks the pure formatting that turns amounts and limits into display rows. meterRow builds one
// meter's label, amount text, tones and bar fraction. usageRows builds both meters and the plan
// line from a snapshot. UsageStore::currentPeriod names the UTC month that a moment falls in.
// Fixed inputs are compared field by field, so no backend or GUI takes part.
TEST(UsageMeterTest, Meters) {
    struct Case {
        qint64 used;
        std::optional<qint64> limit;
        const char* unit;
        const char* amount;
        const char* amountTone;
        bool showsBar;
        double fraction;
        const char* barTone;
    };
    // Reading the cases: an amount at or over its limit turns both the amount and the bar to
    // "recording". The fraction is used over limit, capped at 1, so 45 over 30 gives 1.0, not 1.5.
    // A zero limit keeps the recording tone but hides the bar. A missing limit switches to the
    // unlimited wording with no bar.
    const QList<Case> cases{
        {12, 30, "", "12 / 30", "inkThird", true, 0.4, "accent"},
        {30, 30, "", "30 / 30", "recording", true, 1.0, "recording"},
        {45, 30, "", "45 / 30", "recording", true, 1.0, "recording"}, // never wider than the track
        {0, 30, "", "0 / 30", "inkThird", true, 0.0, "accent"},
        {119, 120, " min", "119 min / 120 min", "inkThird", true, 119.0 / 120.0, "accent"},
        {120, 120, " min", "120 min / 120 min", "recording", true, 1.0, "recording"},
        {0, 0, "", "0 / 0", "recording", false, 0.0, ""}, // no bar under a zero limit
        {3, std::nullopt, "", "3 · illimitato", "inkThird", false, 0.0, ""},
        {45, std::nullopt, " min", "45 min · illimitato", "inkThird", false, 0.0, ""},
        {1234567, std::nullopt, "", "1234567 · illimitato", "inkThird", false, 0.0, ""}, // no grouping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // The unit is appended to both numbers, so " min" yields "119 min / 120 min", while an
        // empty unit leaves the bare numbers.
        const MeterRow row = meterRow("Note", c.used, c.limit, QString::fromUtf8(c.unit));
        EXPECT_EQ(row.label, "Note");
        EXPECT_EQ(row.amountText, QString::fromUtf8(c.amount));
        EXPECT_EQ(row.limited, c.limit.has_value());
        EXPECT_EQ(row.amountTone, c.amountTone);
        EXPECT_EQ(row.showsBar, c.showsBar);
        EXPECT_DOUBLE_EQ(row.fraction, c.fraction);
        EXPECT_EQ(row.barTone, c.barTone);
    }
}

TEST(UsageMeterTest, SectionRowsOfASnapshot) {
    // Snapshot fields run: tier, notes used, transcription seconds, note limit, transcription
    // limit. Here 2700 seconds shows as 45 min.
    const UsageRows pro = usageRows({"pro", 3, 2700, std::nullopt, std::nullopt});
    EXPECT_TRUE(pro.isPro);
    EXPECT_EQ(pro.planText, "Pro");
    EXPECT_EQ(pro.planTone, "success");
    EXPECT_EQ(pro.notes.amountText, "3 · illimitato");
    EXPECT_EQ(pro.transcription.label, "Trascrizione");
    EXPECT_EQ(pro.transcription.amountText, "45 min · illimitato");
    EXPECT_FALSE(pro.notes.showsBar);
    EXPECT_FALSE(pro.transcription.showsBar);
    EXPECT_FALSE(pro.showsLimitNote);

    // Only the exact lowercase "pro" counts as Pro. "Pro" and any other tier fall back to the Free
    // line, and the 7200-second limit reads as 120 min.
    for (const char* tier : {"Pro", "free", "gold"}) {
        const UsageRows rows = usageRows({tier, 0, 0, 30, 7200});
        EXPECT_FALSE(rows.isPro) << tier;
        EXPECT_EQ(rows.planText, "Free") << tier;
        EXPECT_EQ(rows.planTone, "ink") << tier;
        EXPECT_EQ(rows.notes.amountText, "0 / 30") << tier;
        EXPECT_EQ(rows.transcription.amountText, "0 min / 120 min") << tier;
        EXPECT_TRUE(rows.notes.showsBar && rows.transcription.showsBar) << tier;
        EXPECT_TRUE(rows.showsLimitNote) << tier;
    }

    // Whole minutes, the remainder dropped, for the amount and for the bar.
    for (const auto& [seconds, amount, tone, fraction] : {
             // 59 seconds floors to 0 min and fraction 0. 7199 floors to 119 min rather than
             // rounding up to the limit. Only 7200 reaches 120 min and the recording tone.
             std::tuple{59, "0 min / 120 min", "inkThird", 0.0},
             std::tuple{7199, "119 min / 120 min", "inkThird", 119.0 / 120.0},
             std::tuple{7200, "120 min / 120 min", "recording", 1.0},
         }) {
        const MeterRow row = usageRows({"free", 0, seconds, 30, 7200}).transcription;
        EXPECT_EQ(row.amountText, amount);
        EXPECT_EQ(row.amountTone, tone);
        EXPECT_DOUBLE_EQ(row.fraction, fraction);
    }
}

// The month turns at midnight UTC, not at local midnight.
TEST(UsageMeterTest, CurrentPeriodIsTheUtcMonth) {
    const QTimeZone rome("Europe/Rome");
    ASSERT_TRUE(rome.isValid());
    const QTimeZone auckland("Pacific/Auckland");
    for (const auto& [moment, period] : {
             // A fixed +1 hour offset and Rome in winter both put 00:30 local at 23:30 UTC the day
             // before, which is still the earlier month. Rome at 01:00 is exactly midnight UTC,
             // the new month. Auckland at 12:59 in summer (UTC+13) is 23:59 UTC the previous day.
             // New York at 22:30 in summer (UTC−4) is already 02:30 UTC of the next month.
             std::pair{QDateTime(QDate(2024, 3, 1), QTime(0, 30), Qt::OffsetFromUTC, 3600), "2024-02"},
             std::pair{QDateTime(QDate(2024, 3, 1), QTime(0, 30), rome), "2024-02"},
             std::pair{QDateTime(QDate(2024, 3, 1), QTime(1, 0), rome), "2024-03"},
             std::pair{QDateTime(QDate(2024, 1, 1), QTime(12, 59), auckland), "2023-12"},
             std::pair{QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC), "2024-12"},
             std::pair{QDateTime(QDate(2024, 8, 31), QTime(22, 30), QTimeZone("America/New_York")),
                       "2024-09"},
         }) {
        EXPECT_EQ(UsageStore::currentPeriod(moment), period) << moment.toString(Qt::ISODate).toStdString();
    }
    // An invalid, default-constructed QDateTime maps to the zeroed period rather than failing.
    EXPECT_EQ(UsageStore::currentPeriod(QDateTime()), "0000-00");
}

} // namespace
} // namespace nolari
