/*
 * Drives AppContainer end to end against a real Evolution Data Server calendar through
 * EdsCalendarProvider. Two fixture calendars are filled with iCalendar events and only one of them
 * is selected. The test then enables the calendar and compares upcomingMeetings() with a
 * hand-built list, fixed at 09:00 UTC on 1 March 2026 by ContainerWorld.
 */
#include "ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "platform/eds/EdsCalendarProvider.h"
#include "support/Calendar/EdsFixtureCalendar.h"
#include "support/Calendar/MeetingPrinters.h"
#include "support/TaskOutcome.h"

#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;
using nolari::test::eds::FixtureCalendar;

// From "Collega" to the list the library shows: the meetings of a calendar in EDS, the chosen
// calendar only, at most four, with their attendees and join links.
TEST(ContainerCalendarEds, ConnectingShowsTheDesktopsMeetings) {
    NOLARI_REQUIRE_EDS();
    FixtureCalendar work(QStringLiteral("Lavoro"));
    // create returns error text, and the assertion expects none. Traced against now (09:00): the
    // stand-up began before now but is still running; the weekly event from 22 February recurs on
    // 1 March at 12:00; the all-day holiday does not appear; "Dopo cena" is the fifth timed
    // meeting and is dropped by the cap of four.
    ASSERT_EQ(
        work.create({
            QStringLiteral("UID:standup@nolari-test\r\nSUMMARY:Stand-up\r\n"
                           "DTSTART:20260301T083000Z\r\nDTEND:20260301T091500Z\r\n"
                           "LOCATION:https://meet.google.com/abc-defg-hij\r\n"),
            QStringLiteral("UID:review@nolari-test\r\nSUMMARY:Revisione\r\n"
                           "DTSTART:20260301T100000Z\r\nDTEND:20260301T110000Z\r\n"
                           "ATTENDEE;CN=Anna Rossi:mailto:anna@example.com\r\n"
                           "ATTENDEE:mailto:nessuno@example.com\r\n"),
            QStringLiteral("UID:weekly@nolari-test\r\nSUMMARY:Punto\r\n"
                           "DTSTART:20260222T120000Z\r\nDTEND:20260222T123000Z\r\nRRULE:FREQ=WEEKLY\r\n"),
            QStringLiteral("UID:holiday@nolari-test\r\nSUMMARY:Ferie\r\n"
                           "DTSTART;VALUE=DATE:20260301\r\nDTEND;VALUE=DATE:20260302\r\n"),
            QStringLiteral("UID:late@nolari-test\r\nSUMMARY:Cena\r\n"
                           "DTSTART:20260301T190000Z\r\nDTEND:20260301T210000Z\r\n"),
            QStringLiteral("UID:later@nolari-test\r\nSUMMARY:Dopo cena\r\n"
                           "DTSTART:20260301T200000Z\r\nDTEND:20260301T203000Z\r\n"),
        }),
        QString());
    // A second calendar whose 09:30 meeting would fall among the expected ones, so its absence
    // shows the selection is applied.
    FixtureCalendar home(QStringLiteral("Casa"));
    ASSERT_EQ(home.create({QStringLiteral("UID:dentist@nolari-test\r\nSUMMARY:Dentista\r\n"
                                          "DTSTART:20260301T093000Z\r\nDTEND:20260301T100000Z\r\n")}),
              QString());

    ContainerWorld world; // now: 1 March 2026, 09:00 UTC
    ContainerDeps deps = world.deps();
    // The container talks to the real EDS provider instead of the world's default calendar.
    deps.makeCalendar = [] { return std::make_shared<EdsCalendarProvider>(); };
    AppContainer container(deps);
    // Only "Lavoro" is chosen; the built-in calendars and "Casa" are left out.
    container.setSelectedCalendarIDs({work.uid()});

    // Enabling must resolve to true for the meetings to be fetched.
    const TaskOutcome<bool> connected = runTask(container.enableCalendar());
    ASSERT_TRUE(connected.value);
    EXPECT_TRUE(*connected.value);
    EXPECT_TRUE(container.calendarEnabled());

    // Builds the expected event. Its id is the UID plus the start in epoch seconds, so each
    // occurrence of a recurring event gets its own id. The calendar ID and name are always
    // Lavoro's.
    const auto meeting = [&](const char* uid, const char* title, const char* start, const char* end,
                             QStringList attendees = {}, std::optional<QUrl> link = std::nullopt) {
        const QDateTime from = QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate).toUTC();
        return MeetingEvent{
            QStringLiteral("%1-%2").arg(QString::fromLatin1(uid)).arg(from.toSecsSinceEpoch()),
            QString::fromUtf8(title),
            from,
            QDateTime::fromString(QString::fromLatin1(end), Qt::ISODate).toUTC(),
            attendees,
            link,
            work.uid(),
            QStringLiteral("Lavoro")};
    };
    // Expected in start order. Only the review's attendee with a CN appears, as "Anna Rossi", and
    // the stand-up's LOCATION URL becomes its join link.
    EXPECT_EQ(container.upcomingMeetings(),
              (QList<MeetingEvent>{
                  meeting("standup@nolari-test", "Stand-up", "2026-03-01T08:30:00Z", "2026-03-01T09:15:00Z",
                          {}, QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))),
                  meeting("review@nolari-test", "Revisione", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z",
                          {QStringLiteral("Anna Rossi")}),
                  meeting("weekly@nolari-test", "Punto", "2026-03-01T12:00:00Z", "2026-03-01T12:30:00Z"),
                  meeting("late@nolari-test", "Cena", "2026-03-01T19:00:00Z", "2026-03-01T21:00:00Z"),
              }));
}
