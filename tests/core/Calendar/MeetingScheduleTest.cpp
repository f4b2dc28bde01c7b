/*
 * Tests MeetingSchedule::current, MeetingSchedule::upcoming and MeetingFilter::bySelectedCalendars
 * on events placed relative to one fixed instant. current picks the meeting to show now, counting
 * both meetings under way and those starting within the lead time. upcoming lists meetings that
 * have not ended, earliest start first, up to a limit. In both, an event lasting twenty hours or
 * more is ignored. The filter keeps the events of the selected calendars and preserves their input
 * order.
 */
#include "core/Calendar/MeetingSchedule.h"

#include "support/Calendar/MeetingPrinters.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

// A fixed UTC instant keeps every case independent of the real clock.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767603600000, Qt::UTC);

// A meeting from `startS` to `endS` seconds after now.
MeetingEvent meeting(const char* id, qint64 startS, qint64 endS, const char* calendar = "A") {
    MeetingEvent event;
    event.id = QString::fromLatin1(id);
    // The id doubles as the title, so a result can be read back through ids and idOf alone.
    event.title = event.id;
    event.start = now.addSecs(startS);
    event.end = now.addSecs(endS);
    event.calendarID = QString::fromLatin1(calendar);
    return event;
}

QStringList ids(const QList<MeetingEvent>& events) {
    QStringList out;
    for (const MeetingEvent& event : events)
        out.append(event.id);
    return out;
}

QString idOf(const std::optional<MeetingEvent>& event) {
    // "none" stands for no meeting, so an absent result compares equal to the case string.
    return event ? event->id : QStringLiteral("none");
}

} // namespace

TEST(MeetingSchedule, CurrentMeeting) {
    struct Case {
        const char* name;
        QList<MeetingEvent> events;
        const char* current;
    };
    // A start 300 s ahead counts and 301 s does not, so the lead-time bound is inclusive. An end
    // equal to now excludes the meeting. 72000 s is exactly twenty hours and is ignored, while
    // 71999 s is kept. Among candidates, the latest start wins and equal starts keep input order.
    // Even so, the twenty-hour event starting at now does not beat one that started earlier. An
    // end before the start is not rejected, since that end is still after now.
    const Case cases[] = {
        {"starts exactly at the lead time", {meeting("m", 300, 1800)}, "m"},
        {"starts a second after it", {meeting("m", 301, 1800)}, "none"},
        {"ends exactly now", {meeting("m", -1800, 0)}, "none"},
        {"ends a second after now", {meeting("m", -1800, 1)}, "m"},
        {"twenty hours long", {meeting("m", -60, 72000 - 60)}, "none"},
        {"a second under twenty hours", {meeting("m", -60, 71999 - 60)}, "m"},
        {"two under way: the later start",
         {meeting("early", -3600, 600), meeting("late", -600, 1200)},
         "late"},
        {"later start listed first", {meeting("late", -600, 1200), meeting("early", -3600, 600)}, "late"},
        {"equal starts: input order", {meeting("first", -600, 600), meeting("second", -600, 1200)}, "first"},
        {"one starting soon beats one under way",
         {meeting("now", -600, 600), meeting("soon", 120, 900)},
         "soon"},
        {"ignored long one does not win", {meeting("m", -600, 600), meeting("long", 0, 72000)}, "m"},
        {"end before start counts", {meeting("m", 200, 100)}, "m"},
        {"nothing", {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lead time is passed in, so these cases depend on the value MeetingSchedule::leadTime
        // holds.
        EXPECT_EQ(idOf(MeetingSchedule::current(c.events, now, MeetingSchedule::leadTime)),
                  QString::fromLatin1(c.current));
    }
}

TEST(MeetingSchedule, UpcomingMeetings) {
    struct Case {
        const char* name;
        QList<MeetingEvent> events;
        qsizetype limit;
        QStringList upcoming;
    };
    // A meeting under way for hours still comes first, because sorting is by start. The limit is
    // applied after sorting, so five meetings give the four earliest. Ended meetings and
    // twenty-hour ones are dropped, and a limit of zero gives an empty list.
    const Case cases[] = {
        {"under way for hours comes first",
         {meeting("later", 600, 1200), meeting("long", -3 * 3600, 3600)},
         4,
         {"long", "later"}},
        {"five give four, earliest first",
         {meeting("e", 5000, 5600), meeting("a", 1000, 1600), meeting("d", 4000, 4600),
          meeting("b", 2000, 2600), meeting("c", 3000, 3600)},
         4,
         {"a", "b", "c", "d"}},
        {"equal starts keep the input order",
         {meeting("x", 1000, 2000), meeting("y", 1000, 1500), meeting("w", 500, 900)},
         4,
         {"w", "x", "y"}},
        {"ended ten minutes ago", {meeting("past", -1200, -600), meeting("m", 60, 120)}, 4, {"m"}},
        {"ends exactly now", {meeting("m", -600, 0)}, 4, {}},
        {"twenty hours ignored, a second less kept",
         {meeting("long", 60, 60 + 72000), meeting("almost", 60, 60 + 71999)},
         4,
         {"almost"}},
        {"end before start counts", {meeting("odd", 600, 300)}, 4, {"odd"}},
        {"limit zero", {meeting("m", 60, 120)}, 0, {}},
        {"fewer than the limit", {meeting("m", 60, 120)}, 4, {"m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(MeetingSchedule::upcoming(c.events, now, c.limit)), c.upcoming);
    }
}

TEST(MeetingFilter, KeepsTheSelectedCalendarsInOrder) {
    const QList<MeetingEvent> events = {meeting("a1", 10, 20, "A"), meeting("b1", 5, 20, "B"),
                                        meeting("none", 1, 20, ""), meeting("a2", 1, 20, "A")};
    struct Case {
        const char* name;
        QSet<QString> selected;
        QStringList kept;
    };
    // An empty selection disables filtering, so even the event with an empty calendar id is kept.
    // Ids not present among the events match nothing, and the kept events stay in input order.
    const Case cases[] = {
        {"empty selection keeps all", {}, {"a1", "b1", "none", "a2"}},
        {"one calendar", {QStringLiteral("A")}, {"a1", "a2"}},
        {"stale id matches nothing", {QStringLiteral("A"), QStringLiteral("X")}, {"a1", "a2"}},
        {"only stale ids", {QStringLiteral("X")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(MeetingFilter::bySelectedCalendars(events, c.selected)), c.kept);
    }
}
