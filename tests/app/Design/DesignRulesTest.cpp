/*
 * Unit tests for pure design rules: elapsed-time text and tick scheduling, minimum window size,
 * initials and account names, permission and calendar row choices, the QML numbering of permission
 * statuses, and the capsule hit test. Most tests are table-driven: a local struct array pairs
 * inputs with expected outputs, and each row streams its inputs into the failure message.
 * SecondTicker is driven through an injected clock lambda that captures a QDateTime by reference,
 * so the test moves time by assigning to that variable.
 */
#include "Design/DesignRules.h"

#include "Design/CapsuleMask.h"
#include "Design/SecondTicker.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// A fixed UTC base plus an offset, so only differences between two calls matter; a negative offset
// gives a time before the start.
QDateTime at(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + ms, Qt::UTC);
}

// Elapsed time is cut down to whole seconds (900 ms gives 00:00, 59,990 gives 00:59), time before
// the start reads 00:00, and minutes keep counting past 59 instead of adding hours: 3,600,000 ms
// gives 60:00 and 6,000,000 ms gives 100:00.
TEST(ElapsedText, WholeSecondsAsMinutesAndSecondsWithoutHours) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {
        {-5000, "00:00"},  {0, "00:00"},         {900, "00:00"},       {59'990, "00:59"},
        {60'000, "01:00"}, {3'599'000, "59:59"}, {3'600'000, "60:00"}, {6'000'000, "100:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elapsedText(at(0), at(c.ms)), QString::fromLatin1(c.text)) << c.ms << " ms";
}

// The delay reaches the next whole second counted from the start: 300 ms in gives 700, and 999
// gives 1. Landing exactly on a second (0 or 2000) gives a full 1000, not 0. Before the start,
// -300 waits 300 to reach the start, and -1300 waits 300 to reach -1000.
TEST(ElapsedText, NextTickFallsOnTheWholeSecondsCountedFromTheStart) {
    const struct {
        qint64 sinceStart;
        int delay;
    } cases[] = {{0, 1000},    {1, 999},    {300, 700},  {999, 1},
                 {2000, 1000}, {2300, 700}, {-300, 300}, {-1300, 300}};
    for (const auto& c : cases)
        EXPECT_EQ(nextTickDelayMs(10'000, 10'000 + c.sinceStart), c.delay) << c.sinceStart;
}

// The timer fires on real time, but the text and the delay are computed from the injected clock,
// so each step sets now before waiting for the tick.
TEST(ElapsedText, TickerRedrawsOnTheSecondsOfTheStart) {
    // The start lies 700 ms back on the ticker's clock: the text must turn 300 ms from now, then
    // on every second of the start, a late tick included.
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    QDateTime now = start.addMSecs(700);
    SecondTicker ticker;
    ticker.setClock([&now] { return now; });
    ticker.setStart(start);
    EXPECT_EQ(ticker.elapsedText(), QStringLiteral("00:00"));
    EXPECT_EQ(ticker.nextTickDelayMs(), 300);
    QSignalSpy ticks(&ticker, &SecondTicker::ticked);

    now = start.addMSecs(1000);
    // QSignalSpy::wait returns true only if ticked arrives within 5000 ms.
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(ticker.elapsedText(), QStringLiteral("00:01"));
    EXPECT_EQ(ticker.nextTickDelayMs(), 1000);

    now = start.addMSecs(2250);
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(ticker.elapsedText(), QStringLiteral("00:02"));
    // At 2250 ms the next boundary is 3000, so the delay is 750: it is measured from the start,
    // not from when this tick arrived.
    EXPECT_EQ(ticker.nextTickDelayMs(), 750) << "a late tick does not shift the next ones";
}

// nullopt means no change is needed; a size equal to the minimum also counts as large enough.
// Otherwise only the short axis is raised, so 800×700 becomes 900×700.
TEST(MinSizeAdjust, GrowsEachAxisToTheMinimumOnlyWhenTheWindowIsSmaller) {
    const QSizeF minimum(900, 600);
    EXPECT_EQ(minSizeAdjust({1000, 700}, minimum), std::nullopt);
    EXPECT_EQ(minSizeAdjust({900, 600}, minimum), std::nullopt);
    EXPECT_EQ(minSizeAdjust({800, 700}, minimum), QSizeF(900, 700));
    EXPECT_EQ(minSizeAdjust({1000, 500}, minimum), QSizeF(1000, 600));
    EXPECT_EQ(minSizeAdjust({800, 500}, minimum), QSizeF(900, 600));
}

// Only plain spaces split the name: a tab or a no-break space keeps it one piece, so only one
// initial comes out. Leading, trailing and repeated spaces are ignored, and letters are
// upper-cased. The first grapheme is kept whole, including a combining accent or a joined emoji
// sequence. An empty or all-space name gives "?".
TEST(Initials, FirstCharacterOfTheFirstTwoSpaceSeparatedPieces) {
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {QStringLiteral("alfa beta"), QStringLiteral("AB")},
        {QStringLiteral("alfa"), QStringLiteral("A")},
        {QStringLiteral("alfa beta gamma"), QStringLiteral("AB")},
        {QStringLiteral("  alfa   beta "), QStringLiteral("AB")},
        {QStringLiteral("alfa\tbeta"), QStringLiteral("A")},
        {QStringLiteral("alfa\u00A0beta"), QStringLiteral("A")},
        {QStringLiteral("Ärger beta"), QStringLiteral("ÄB")},
        // A decomposed é is one user-perceived character: both code points are kept.
        {QStringLiteral("e\u0301mile x"), QStringLiteral("E\u0301X")},
        {QStringLiteral("\U0001F469\u200D\U0001F4BB dev"), QStringLiteral("\U0001F469\u200D\U0001F4BBD")},
        {QStringLiteral("Account"), QStringLiteral("A")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("   "), QStringLiteral("?")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(initials(c.name), c.initials) << c.name.toStdString();
}

// The optional overload returns "Account" only for nullopt and returns an empty name as it is. The
// QVariant overload gives "Account" for an invalid value, a null value, or a map without a name
// key; a name key, even an empty one, is returned unchanged.
TEST(Initials, TheAccountRowNamesAMissingUserOrNameAccount) {
    EXPECT_EQ(accountDisplayName(std::nullopt), QStringLiteral("Account"));
    EXPECT_EQ(accountDisplayName(QString()), QString());
    EXPECT_EQ(accountDisplayName(QStringLiteral("Anna Neri")), QStringLiteral("Anna Neri"));

    DesignRules rules;
    EXPECT_EQ(rules.accountDisplayName(QVariant()), QStringLiteral("Account"));
    EXPECT_EQ(rules.accountDisplayName(QVariant::fromValue(nullptr)), QStringLiteral("Account"));
    EXPECT_EQ(rules.accountDisplayName(QVariantMap{{QStringLiteral("email"), QStringLiteral("a@b.it")}}),
              QStringLiteral("Account"));
    EXPECT_EQ(rules.accountDisplayName(QVariantMap{{QStringLiteral("name"), QString()}}), QString());
    EXPECT_EQ(rules.accountDisplayName(QVariantMap{{QStringLiteral("name"), QStringLiteral("Anna")}}),
              QStringLiteral("Anna"));
}

// Only a status that is not yet determined depends on hasGrant, choosing Grant or OpenSettings. A
// denied status always leads to OpenSettings, and a granted one shows no button; the pill text
// depends on the status alone.
TEST(PermissionRowRule, OneButtonByStatusAndGrant) {
    using Action = DesignRules::PermissionRowAction;
    const struct {
        PermissionStatus status;
        bool hasGrant;
        Action action;
        const char* pill;
    } cases[] = {
        {PermissionStatus::notDetermined, true, Action::Grant, "Da concedere"},
        {PermissionStatus::notDetermined, false, Action::OpenSettings, "Da concedere"},
        {PermissionStatus::denied, true, Action::OpenSettings, "Negato"},
        {PermissionStatus::denied, false, Action::OpenSettings, "Negato"},
        {PermissionStatus::granted, true, Action::None, "Concesso"},
        {PermissionStatus::granted, false, Action::None, "Concesso"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permissionRowAction(c.status, c.hasGrant), c.action) << int(c.status) << c.hasGrant;
        EXPECT_EQ(statusPillLook(c.status).text, QString::fromUtf8(c.pill));
    }
}

// Denied and not-determined statuses share the exclamation symbol and differ only in tone.
TEST(PermissionRowRule, StatusPillSymbolAndColour) {
    EXPECT_EQ(statusPillLook(PermissionStatus::granted).symbol, QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(statusPillLook(PermissionStatus::granted).tone, QStringLiteral("success"));
    EXPECT_EQ(statusPillLook(PermissionStatus::denied).symbol, QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(statusPillLook(PermissionStatus::denied).tone, QStringLiteral("recording"));
    EXPECT_EQ(statusPillLook(PermissionStatus::notDetermined).symbol,
              QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(statusPillLook(PermissionStatus::notDetermined).tone, QStringLiteral("inkThird"));
}

// A denied status gives OpenSettings whether or not the row is enabled; only an enabled, granted
// row gives Disable, and every other row gives Connect. The pill follows from the trailing part
// alone: Disable shows granted, OpenSettings shows denied, and Connect shows none.
TEST(CalendarRowRule, TrailingPartByEnabledAndStatus) {
    using Trailing = DesignRules::CalendarRowTrailing;
    const struct {
        bool enabled;
        PermissionStatus status;
        Trailing trailing;
        std::optional<PermissionStatus> pill;
    } cases[] = {
        {true, PermissionStatus::granted, Trailing::Disable, PermissionStatus::granted},
        {true, PermissionStatus::denied, Trailing::OpenSettings, PermissionStatus::denied},
        {false, PermissionStatus::denied, Trailing::OpenSettings, PermissionStatus::denied},
        {false, PermissionStatus::granted, Trailing::Connect, std::nullopt},
        {false, PermissionStatus::notDetermined, Trailing::Connect, std::nullopt},
        {true, PermissionStatus::notDetermined, Trailing::Connect, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendarRowTrailing(c.enabled, c.status), c.trailing) << c.enabled << int(c.status);
        EXPECT_EQ(calendarRowPill(c.trailing), c.pill);
    }
}

// Every state survives a round trip through toQml and fromQml, and a number outside the known
// values, such as 42, falls back to notDetermined.
TEST(PermissionStatusForQml, SameNumbersAsTheCppStates) {
    for (PermissionStatus status :
         {PermissionStatus::granted, PermissionStatus::denied, PermissionStatus::notDetermined})
        EXPECT_EQ(PermissionStatuses::fromQml(PermissionStatuses::toQml(status)), status);
    EXPECT_EQ(PermissionStatuses::fromQml(PermissionStatuses::Granted), PermissionStatus::granted);
    EXPECT_EQ(PermissionStatuses::fromQml(42), PermissionStatus::notDetermined);
}

TEST(CapsuleMask, OnlyTheCapsuleReacts) {
    // For 100×40 the capsule is the band x 20..80 plus the two end circles: (2, 2) lies about 25.5
    // from (20, 20), beyond the radius of 20, so it is outside, while (90, 35) lies about 18 from
    // (80, 20), so it is inside. (50, 0) on the edge counts as inside.
    const QSizeF size(100, 40); // end circles of radius 20 centred at (20, 20) and (80, 20)
    EXPECT_TRUE(capsuleContains(size, {50, 20}));
    EXPECT_TRUE(capsuleContains(size, {50, 0}));
    EXPECT_TRUE(capsuleContains(size, {1, 20}));
    EXPECT_TRUE(capsuleContains(size, {90, 35}));
    EXPECT_FALSE(capsuleContains(size, {2, 2}));   // corner outside the rounding
    EXPECT_FALSE(capsuleContains(size, {98, 38})); // other corner
    EXPECT_FALSE(capsuleContains(size, {50, 41}));
    EXPECT_FALSE(capsuleContains(size, {-1, 20}));
    // Upright 30×90: the radius is 15 with end centres at (15, 15) and (15, 75), so (1, 1), about
    // 19.8 away, is outside.
    EXPECT_TRUE(capsuleContains(QSizeF(30, 90), {15, 2})); // upright capsule
    EXPECT_FALSE(capsuleContains(QSizeF(30, 90), {1, 1}));
}

} // namespace
