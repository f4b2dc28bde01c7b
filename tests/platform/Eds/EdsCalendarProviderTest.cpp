/*
 * Tests the calendar provider against a running Evolution Data Server, using fixture calendars
 * written into it. grantedProvider builds a provider and waits until its access is settled and
 * granted. eventsOf runs one events() query to completion and keeps one calendar's events, sorted
 * by start. lists checks calendars() for an id. The tests cover calendars added, disabled and
 * re-enabled while the provider runs, how a window's events (recurring, all-day, floating, with
 * attendees and links) become meetings, and a query still pending when the provider is destroyed.
 */
#include "platform/eds/EdsCalendarProvider.h"

#include "support/Calendar/EdsFixtureCalendar.h"
#include "support/Calendar/MeetingPrinters.h"
#include "support/TaskOutcome.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using nolari::test::eds::FixtureCalendar;

namespace {

// The calendar service reports additions and changes asynchronously, so each qWaitFor polls up to
// 15 s before a test fails.
constexpr int boundMs = 15000;

// Parses ISO text and forces it to UTC, so "2026-01-12T09:20:00" means 09:20Z whatever the process
// zone; the expected meetings are built with it.
QDateTime utc(const char* iso) {
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    date.setTimeSpec(Qt::UTC);
    return date;
}

class EdsCalendarProviderTest : public ::testing::Test {
protected:
    // Every test here talks to a running calendar service, so the check runs before each one.
    void SetUp() override { NOLARI_REQUIRE_EDS(); }

    // A provider whose first look at the registry is over.
    static std::unique_ptr<EdsCalendarProvider> grantedProvider() {
        auto provider = std::make_unique<EdsCalendarProvider>();
        // Access starts as NotDetermined and changes once the provider has looked at the registry;
        // every test that uses this needs it to end as Granted, so a provider that settles
        // otherwise fails here rather than later.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return provider->access() != CalendarAccess::NotDetermined; }, boundMs));
        EXPECT_EQ(provider->access(), CalendarAccess::Granted);
        return provider;
    }

    // The events of one calendar in the window, earliest first.
    static QList<MeetingEvent> eventsOf(EdsCalendarProvider& provider, const QString& calendarID,
                                        const QDateTime& from, double past, double future) {
        // runTask drives the coroutine to its end; on failure value is empty, so value_or below
        // yields no events and the EXPECT reports the error text.
        const test::TaskOutcome<QList<MeetingEvent>> outcome =
            test::runTask(provider.events(from, past, future));
        EXPECT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
        QList<MeetingEvent> events;
        for (const MeetingEvent& event : outcome.value.value_or(QList<MeetingEvent>{})) {
            // The provider answers for every listed calendar, the built-in one included, so only
            // the fixture's events are kept.
            if (event.calendarID == calendarID)
                events.append(event);
        }
        // Ordered by start only; the expected lists here have distinct starts, so ties never
        // decide a comparison.
        std::stable_sort(events.begin(), events.end(),
                         [](const MeetingEvent& a, const MeetingEvent& b) { return a.start < b.start; });
        return events;
    }

    // True when calendars() currently holds an entry with that id; used inside qWaitFor to poll
    // for changes the provider picks up on its own.
    static bool lists(const EdsCalendarProvider& provider, const QString& calendarID) {
        const QList<MeetingCalendar> calendars = provider.calendars();
        return std::any_of(calendars.begin(), calendars.end(),
                           [&](const MeetingCalendar& calendar) { return calendar.id == calendarID; });
    }
};

} // namespace

TEST_F(EdsCalendarProviderTest, ListsACalendarAddedWhileRunning) {
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    // Asking again on a provider that already has access still answers true; the optional must
    // hold a value before it is read.
    const test::TaskOutcome<bool> granted = test::runTask(provider->requestAccess());
    ASSERT_TRUE(granted.value);
    EXPECT_TRUE(*granted.value);
    // The built-in personal calendar is there from the start.
    EXPECT_TRUE(lists(*provider, QStringLiteral("system-calendar")));

    FixtureCalendar calendar(QStringLiteral("Lavoro"));
    // create takes VEVENT bodies and answers an error text, expected empty; given none, the
    // calendar has no events.
    ASSERT_EQ(calendar.create({}), QString());
    // Nothing asks the provider to refresh: the new calendar has to show up through its own
    // tracking of the registry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs))
        << "the new calendar never appeared";
    const QList<MeetingCalendar> calendars = provider->calendars();
    // The entry carries the fixture's uid as id and its display name as title.
    EXPECT_TRUE(calendars.contains(MeetingCalendar{calendar.uid(), QStringLiteral("Lavoro")}));
}

TEST_F(EdsCalendarProviderTest, EventsOfTheWindowAsMeetings) {
    FixtureCalendar calendar(QStringLiteral("Lavoro"));
    const QString created = calendar.create({
        // Weekly, the third occurrence taken out.
        QStringLiteral("UID:weekly@nolari-test\r\nSUMMARY:Punto settimanale\r\n"
                       "DTSTART:20260105T090000Z\r\nDTEND:20260105T093000Z\r\n"
                       "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE:20260119T090000Z\r\n"),
        // Begins before the window and ends inside it; the other one ends before it.
        QStringLiteral("UID:breakfast@nolari-test\r\nSUMMARY:Colazione di lavoro\r\n"
                       "DTSTART:20260112T080000Z\r\nDTEND:20260112T091000Z\r\n"),
        QStringLiteral("UID:over@nolari-test\r\nSUMMARY:Finito prima\r\n"
                       "DTSTART:20260112T080000Z\r\nDTEND:20260112T090000Z\r\n"),
        QStringLiteral("UID:holiday@nolari-test\r\nSUMMARY:Ferie\r\n"
                       "DTSTART;VALUE=DATE:20260113\r\nDTEND;VALUE=DATE:20260114\r\n"),
        QStringLiteral("UID:review@nolari-test\r\nSUMMARY:Revisione\r\n"
                       "DTSTART:20260112T110000Z\r\nDTEND:20260112T120000Z\r\n"
                       "ATTENDEE;CN=Anna Rossi:mailto:anna@example.com\r\n"
                       "ATTENDEE:mailto:nessuno@example.com\r\n"
                       "ATTENDEE;CN=\"\":mailto:vuoto@example.com\r\n"
                       "LOCATION:https://us02web.zoom.us/j/8123\r\n"),
        QStringLiteral("UID:demo@nolari-test\r\nSUMMARY:Demo cliente\r\n"
                       "DTSTART:20260112T150000Z\r\nDTEND:20260112T160000Z\r\n"
                       "LOCATION:Sala 2\r\nDESCRIPTION:Documento: https://example.com/doc\\nEntra: "
                       "https://teams.microsoft.com/l/meetup-join/19\r\n"),
        // Floating: read in the process's zone, Europe/Rome (UTC+1 in January).
        QStringLiteral("UID:local@nolari-test\r\nSUMMARY:Chiamata locale\r\n"
                       "DTSTART:20260112T180000\r\nDTEND:20260112T190000\r\n"),
    });
    ASSERT_EQ(created, QString());
    // The floating event's expected 17:00Z rests on this zone; another TZ would shift it.
    ASSERT_EQ(qgetenv("TZ"), QByteArray("Europe/Rome"));

    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    const auto meeting = [&](const char* uid, const char* title, const char* start, const char* end,
                             QStringList attendees = {}, std::optional<QUrl> link = std::nullopt) {
        // The id is the uid, a dash and the start in epoch seconds: weekly at 2026-01-12T09:00Z
        // gives weekly@nolari-test-1768208400, so each occurrence of a series has its own id.
        return MeetingEvent{
            QStringLiteral("%1-%2").arg(QString::fromLatin1(uid)).arg(utc(start).toSecsSinceEpoch()),
            QString::fromUtf8(title),
            utc(start),
            utc(end),
            attendees,
            link,
            calendar.uid(),
            QStringLiteral("Lavoro")};
    };
    // The window opens at 09:05 on 12 January and runs four weeks.
    const QList<MeetingEvent> events =
        eventsOf(*provider, calendar.uid(), utc("2026-01-12T09:20:00"), 900, 28 * 86400);
    // The window runs from 09:05 on 12 January to 09:20 on 9 February. Weekly on 5 January ended
    // at 09:30 that day and is out, 19 January is excluded, and 12 and 26 January and 2 February
    // are in. Breakfast ends at 09:10, after the opening; "over" ends at 09:00, before it. The
    // all-day holiday is dropped. Floating 18:00 in Rome is 17:00Z.
    const QList<MeetingEvent> expected = {
        meeting("breakfast@nolari-test", "Colazione di lavoro", "2026-01-12T08:00:00", "2026-01-12T09:10:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-01-12T09:00:00", "2026-01-12T09:30:00"),
        meeting("review@nolari-test", "Revisione", "2026-01-12T11:00:00", "2026-01-12T12:00:00",
                {QStringLiteral("Anna Rossi"), QString()},
                QUrl(QStringLiteral("https://us02web.zoom.us/j/8123"))),
        meeting("demo@nolari-test", "Demo cliente", "2026-01-12T15:00:00", "2026-01-12T16:00:00", {},
                QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/19"))),
        meeting("local@nolari-test", "Chiamata locale", "2026-01-12T17:00:00", "2026-01-12T18:00:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-01-26T09:00:00", "2026-01-26T09:30:00"),
        meeting("weekly@nolari-test", "Punto settimanale", "2026-02-02T09:00:00", "2026-02-02T09:30:00"),
    };
    EXPECT_EQ(events, expected);

    // The refresh's own window: 15 minutes back, 12 hours ahead.
    const QList<MeetingEvent> refresh =
        eventsOf(*provider, calendar.uid(), utc("2026-01-12T09:20:00"), 900, 43200);
    // Twelve hours after 09:20 is 21:20 on 12 January, so only the first five entries, all on that
    // day, remain.
    EXPECT_EQ(refresh, expected.mid(0, 5));
}

TEST_F(EdsCalendarProviderTest, CalendarDisabledInEdsDisappears) {
    FixtureCalendar calendar(QStringLiteral("Personale"));
    ASSERT_EQ(calendar.create({QStringLiteral("UID:one@nolari-test\r\nSUMMARY:Dentista\r\n"
                                              "DTSTART:20260112T100000Z\r\nDTEND:20260112T103000Z\r\n")}),
              QString());
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs));
    const QDateTime from = utc("2026-01-12T09:00:00");
    ASSERT_EQ(eventsOf(*provider, calendar.uid(), from, 900, 43200).size(), 1);

    // setEnabled answers an error text like create. Disabling has to drop the calendar from the
    // list and its event from queries, while the built-in calendar stays listed.
    ASSERT_EQ(calendar.setEnabled(false), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lists(*provider, calendar.uid()); }, boundMs))
        << "the disabled calendar is still listed";
    EXPECT_TRUE(eventsOf(*provider, calendar.uid(), from, 900, 43200).isEmpty());
    EXPECT_TRUE(lists(*provider, QStringLiteral("system-calendar")));

    // Re-enabling brings back both the listing and the single 10:00Z event, which lies in the
    // 08:45–21:00 window.
    ASSERT_EQ(calendar.setEnabled(true), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lists(*provider, calendar.uid()); }, boundMs));
    EXPECT_EQ(eventsOf(*provider, calendar.uid(), from, 900, 43200).size(), 1);
}

TEST_F(EdsCalendarProviderTest, ClosingWhileAQueryWaits) {
    std::unique_ptr<EdsCalendarProvider> provider = grantedProvider();
    // The task only runs, inside runTask, after the provider is destroyed; the test expects it to
    // end without failure.
    QCoro::Task<QList<MeetingEvent>> pending = provider->events(QDateTime::currentDateTimeUtc(), 900, 43200);
    provider.reset();
    const test::TaskOutcome<QList<MeetingEvent>> outcome = test::runTask(std::move(pending));
    EXPECT_FALSE(outcome.failed());
}
