/*
 * Checks the free helpers of MeetingEvent. meetingId joins a uid with the start time in whole
 * seconds, meetingTitle supplies a fallback for an empty summary, and sortedByTitle orders
 * calendars by locale collation while keeping ties in input order.
 */
#include "core/Calendar/MeetingEvent.h"

#include "support/Calendar/MeetingPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace nolari;

TEST(MeetingEvent, IdTruncatesTheStartTowardZero) {
    struct Case {
        QString uid;
        qint64 startMs;
        QString id;
    };
    // The seconds are startMs / 1000 truncated toward zero: -1500 gives -1, so the id is "evt--1",
    // and -999 gives 0. An empty uid is replaced by "evt", and 1767603600999 drops its
    // milliseconds.
    const Case cases[] = {
        {QString(), 900, QStringLiteral("evt-0")},
        {QString(), -1500, QStringLiteral("evt--1")},
        {QString(), -999, QStringLiteral("evt-0")},
        {QStringLiteral("abc@host"), 1767603600000, QStringLiteral("abc@host-1767603600")},
        {QStringLiteral("abc@host"), 1767603600999, QStringLiteral("abc@host-1767603600")},
        {QStringLiteral("abc@host"), 1768208400000, QStringLiteral("abc@host-1768208400")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(meetingId(c.uid, c.startMs), c.id) << c.startMs;
}

TEST(MeetingEvent, TitleOfAnEmptySummary) {
    EXPECT_EQ(meetingTitle(QString()), QStringLiteral("Senza titolo"));
    // Only an empty summary is replaced; white space is not trimmed.
    EXPECT_EQ(meetingTitle(QStringLiteral(" ")), QStringLiteral(" "));
    EXPECT_EQ(meetingTitle(QStringLiteral("Revisione")), QStringLiteral("Revisione"));
}

TEST(MeetingEvent, CalendarsSortCaseInsensitivelyAndStably) {
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const MeetingCalendar b{QStringLiteral("1"), QStringLiteral("b")};
    const MeetingCalendar upperA{QStringLiteral("2"), QStringLiteral("A")};
    const MeetingCalendar lowerA{QStringLiteral("3"), QStringLiteral("a")};
    EXPECT_EQ(sortedByTitle({b, upperA, lowerA}), (QList<MeetingCalendar>{upperA, lowerA, b}));
    // "A" and "a" compare equal, so whichever came first in the input stays first.
    EXPECT_EQ(sortedByTitle({b, lowerA, upperA}), (QList<MeetingCalendar>{lowerA, upperA, b}));
    // Accented letters collate with their base letter, not after "z".
    const MeetingCalendar eAccent{QStringLiteral("4"), QStringLiteral("Èventi")};
    const MeetingCalendar z{QStringLiteral("5"), QStringLiteral("Zeta")};
    EXPECT_EQ(sortedByTitle({z, eAccent, b}), (QList<MeetingCalendar>{b, eAccent, z}));
    QLocale::setDefault(QLocale::c());
}
