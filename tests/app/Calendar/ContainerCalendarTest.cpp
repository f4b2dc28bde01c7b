/*
 * Tests AppContainer's calendar handling over a FakeCalendarProvider: start-up from stored
 * settings, toggling and storing the selection, refresh filtering by selection, access, switch and
 * time, enabling by asking for access, and refreshes whose query is still under way when things
 * change. The fixture's ContainerWorld supplies a settings store and a mutable current time. Every
 * container it starts receives the same fake, so a test can set the fake and the stored settings
 * before start(), or change them while a query is held open by the fake's gate.
 */
#include "ContainerWorld.h"
#include "app/App/AppContainer.h"
#include "app/App/Defaults.h"
#include "support/Calendar/FakeCalendarProvider.h"
#include "support/Calendar/MeetingPrinters.h"
#include "support/TaskOutcome.h"

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;
using namespace nolari::test;

namespace {

// The settings keys the container reads at start-up and writes on change; tests preset them with
// put() and read them back with stored() and writes().
const QString kEnabled = QStringLiteral("nolari.calendarEnabled");
const QString kSelected = QStringLiteral("nolari.selectedCalendars");

// A container over a fake calendar with the calendars A, B and C.
class ContainerCalendarTest : public ::testing::Test {
protected:
    // Every test starts with three listed calendars; table tests replace this list per case.
    void SetUp() override {
        calendar->calendarList = {{QStringLiteral("A"), QStringLiteral("Lavoro")},
                                  {QStringLiteral("B"), QStringLiteral("Casa")},
                                  {QStringLiteral("C"), QStringLiteral("Sport")}};
    }

    // Each call builds a fresh container over the same world and fake, so it sees whatever was put
    // into the settings just before.
    std::unique_ptr<AppContainer> start() {
        ContainerDeps deps = world.deps();
        // The shared_ptr is captured by value, so every container built here gets this same fake
        // instance.
        deps.makeCalendar = [calendar = calendar] { return calendar; };
        return std::make_unique<AppContainer>(deps);
    }

    // A meeting of `calendarID` from `startMin` to `endMin` minutes after the world's now.
    MeetingEvent meeting(const char* id, const char* calendarID, int startMin, int endMin) const {
        // For example, meeting("old", "A", -30, -10) ended ten minutes before now.
        MeetingEvent event;
        event.id = QString::fromLatin1(id);
        event.title = event.id;
        event.start = world.now->addSecs(startMin * 60);
        event.end = world.now->addSecs(endMin * 60);
        event.calendarID = QString::fromLatin1(calendarID);
        return event;
    }

    static QStringList ids(const QList<MeetingEvent>& events) {
        QStringList out;
        for (const MeetingEvent& event : events)
            out.append(event.id);
        return out;
    }

    // QSet order is unspecified, so selections are sorted before they are compared with expected
    // lists.
    static QStringList sorted(QSet<QString> set) {
        QStringList list(set.begin(), set.end());
        list.sort();
        return list;
    }

    // Lets queued calls run (the refresh a selection change starts).
    static void settle() { QTest::qWait(20); }

    ContainerWorld world;
    std::shared_ptr<FakeCalendarProvider> calendar = std::make_shared<FakeCalendarProvider>();
};

} // namespace

// Stored settings are taken as they are: none of them are written back, and no events query or
// access request happens until something asks for one.
TEST_F(ContainerCalendarTest, StartsFromTheStoredSettingsWithoutWritingOrReading) {
    world.defaults->put(kEnabled, true);
    world.defaults->put(kSelected, QStringList{QStringLiteral("B"), QStringLiteral("A")});
    std::unique_ptr<AppContainer> container = start();
    settle();
    EXPECT_TRUE(container->calendarEnabled());
    EXPECT_EQ(sorted(container->selectedCalendarIDs()),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(container->upcomingMeetings().isEmpty());
    EXPECT_FALSE(world.defaults->writes().contains(kEnabled));
    EXPECT_FALSE(world.defaults->writes().contains(kSelected));
    EXPECT_EQ(calendar->eventsCalls, 0) << "start-up refreshes nothing";
    EXPECT_EQ(calendar->requestCalls, 0) << "start-up asks nothing";
}

// An empty selection means all calendars. Toggling from it first expands to every listed calendar:
// untick B of A, B, C leaves A, C, and an unknown X is added beside A and B. A selection emptied
// by toggling means all again, so every calendar still shows as ticked.
TEST_F(ContainerCalendarTest, SelectionAndToggling) {
    struct Case {
        const char* name;
        QStringList calendars;
        QStringList selected;
        QString toggled;
        QStringList after;
        QStringList tickedAfter; // calendars that show as selected afterwards
    };
    const Case cases[] = {
        {"untick one of all", {"A", "B", "C"}, {}, "B", {"A", "C"}, {"A", "C"}},
        {"untick the only calendar", {"A"}, {}, "A", {}, {"A"}},
        {"unknown id from all", {"A", "B"}, {}, "X", {"A", "B", "X"}, {"A", "B"}},
        {"tick one more", {"A", "B", "C"}, {"A"}, "C", {"A", "C"}, {"A", "C"}},
        {"untick the last ticked", {"A", "B"}, {"B"}, "B", {}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calendar->calendarList.clear();
        for (const QString& id : c.calendars)
            calendar->calendarList.append({id, id});
        world.defaults->put(kSelected, c.selected);
        std::unique_ptr<AppContainer> container = start();
        container->toggleCalendar(c.toggled);
        EXPECT_EQ(sorted(container->selectedCalendarIDs()), c.after);
        EXPECT_EQ(world.defaults->stored(kSelected).toStringList(), c.after) << "stored at once";
        QStringList ticked;
        for (const QString& id : c.calendars) {
            if (container->isCalendarSelected(id))
                ticked.append(id);
        }
        EXPECT_EQ(ticked, c.tickedAfter);
    }
}

TEST_F(ContainerCalendarTest, RefreshKeepsTheChosenCalendarsMeetings) {
    // Sorted by start: c1 at 5, a1 at 10, b1 at 20, a2 at 60, then a3 and a4. "old" ended ten
    // minutes ago and never appears.
    calendar->eventList = {meeting("b1", "B", 20, 50),    meeting("a2", "A", 60, 90),
                           meeting("a1", "A", 10, 40),    meeting("c1", "C", 5, 15),
                           meeting("old", "A", -30, -10), meeting("a3", "A", 120, 130),
                           meeting("a4", "A", 140, 150)};
    struct Case {
        const char* name;
        bool enabled;
        CalendarAccess access;
        QStringList selected;
        bool failEvents;
        QStringList meetings;
        QStringList selectedAfter;
        int queries; // events() calls, the reset's second refresh included
    };
    // A stale id beside a listed one is kept. A selection naming only unknown ids is reset to all,
    // and the reset starts a second query. With the switch off, access not granted, or a failing
    // query, the list ends up empty, yet the refresh task itself does not fail.
    const Case cases[] = {
        {"all calendars: earliest four",
         true,
         CalendarAccess::Granted,
         {},
         false,
         {"c1", "a1", "b1", "a2"},
         {},
         1},
        {"one calendar", true, CalendarAccess::Granted, {"B"}, false, {"b1"}, {"B"}, 1},
        {"stale id beside a listed one stays",
         true,
         CalendarAccess::Granted,
         {"B", "X"},
         false,
         {"b1"},
         {"B", "X"},
         1},
        {"only stale ids: reset to all",
         true,
         CalendarAccess::Granted,
         {"X"},
         false,
         {"c1", "a1", "b1", "a2"},
         {},
         2},
        {"switch off", false, CalendarAccess::Granted, {}, false, {}, {}, 0},
        {"access denied, switch stays on", true, CalendarAccess::Denied, {}, false, {}, {}, 0},
        {"access not determined", true, CalendarAccess::NotDetermined, {}, false, {}, {}, 0},
        {"query fails", true, CalendarAccess::Granted, {}, true, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.defaults->put(kEnabled, c.enabled);
        world.defaults->put(kSelected, c.selected);
        calendar->accessState = c.access;
        calendar->failEvents = c.failEvents;
        calendar->eventsCalls = 0;
        std::unique_ptr<AppContainer> container = start();
        // A meeting shown before the refresh, so cases that expect nothing prove the old list is
        // cleared, not left alone.
        container->setUpcomingMeetings({meeting("before", "A", 1, 2)});

        const TaskOutcome<void> outcome = runTask(container->refreshMeetings());
        ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
        settle();
        EXPECT_EQ(ids(container->upcomingMeetings()), c.meetings);
        EXPECT_EQ(sorted(container->selectedCalendarIDs()), c.selectedAfter);
        EXPECT_EQ(calendar->eventsCalls, c.queries);
        EXPECT_EQ(container->calendarEnabled(), c.enabled);
        // Each query asks from now, 900 seconds (15 minutes) back and 43200 seconds (12 hours)
        // ahead.
        if (c.queries > 0) {
            EXPECT_EQ(calendar->lastFrom, *world.now);
            EXPECT_EQ(calendar->lastPast, 900);
            EXPECT_EQ(calendar->lastFuture, 43200);
        }
    }
    // The reset of a selection naming no calendar is stored.
    EXPECT_EQ(world.defaults->stored(kSelected).toStringList(), QStringList());
}

// With access not yet determined, enabling asks for it. The returned bool, the switch and the
// stored setting all follow the answer, and only a grant fetches meetings; a refusal clears the
// seeded one.
TEST_F(ContainerCalendarTest, EnablingFollowsTheAnswer) {
    calendar->eventList = {meeting("a1", "A", 10, 40)};
    for (const bool grants : {false, true}) {
        SCOPED_TRACE(grants ? "granted" : "refused");
        calendar->grantsAccess = grants;
        calendar->accessState = CalendarAccess::NotDetermined;
        std::unique_ptr<AppContainer> container = start();
        container->setUpcomingMeetings({meeting("before", "A", 1, 2)});
        const TaskOutcome<bool> outcome = runTask(container->enableCalendar());
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, grants);
        EXPECT_EQ(container->calendarEnabled(), grants);
        EXPECT_EQ(world.defaults->stored(kEnabled), QVariant(grants));
        EXPECT_EQ(ids(container->upcomingMeetings()), grants ? QStringList{"a1"} : QStringList{});
    }
}

// A refresh whose query is still under way when the calendar is turned off must not bring the
// meetings back when the query returns; nor when access goes away meanwhile.
TEST_F(ContainerCalendarTest, RefreshUnderWayHonoursTheSwitchWhenItReturns) {
    calendar->eventList = {meeting("a1", "A", 10, 40)};
    struct Case {
        const char* name;
        std::function<void(AppContainer&)> whileWaiting;
        QStringList meetings;
    };
    const Case cases[] = {
        {"nothing changes", [](AppContainer&) {}, {"a1"}},
        {"switched off as the settings do",
         [](AppContainer& container) {
             container.setCalendarEnabled(false);
             container.setUpcomingMeetings({});
         },
         {}},
        {"access revoked", [this](AppContainer&) { calendar->accessState = CalendarAccess::Denied; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.defaults->put(kEnabled, true);
        calendar->accessState = CalendarAccess::Granted;
        // The closed gate holds the fake's events() call until it is opened, keeping the query
        // under way.
        calendar->eventsGate.close();
        std::unique_ptr<AppContainer> container = start();
        // The coroutine runs until it waits on the gated query, which is why eventsCalls is
        // already 1 before the task is driven.
        QCoro::Task<void> refresh = container->refreshMeetings();
        ASSERT_EQ(calendar->eventsCalls, 1) << "the query is under way";
        c.whileWaiting(*container);
        // Opening the gate lets the held query return, and runTask then drives the refresh to the
        // end. The "access revoked" case ending empty shows access is checked again after the
        // query returns.
        calendar->eventsGate.open();
        const TaskOutcome<void> outcome = runTask(std::move(refresh));
        ASSERT_FALSE(outcome.failed());
        EXPECT_EQ(ids(container->upcomingMeetings()), c.meetings);
        // The counter is reset so the next case's assertion of one call holds.
        calendar->eventsCalls = 0;
    }
}

// A selection change queues a refresh of its own, and a refresh under way applies the selection
// and the time as they are when its query returns.
TEST_F(ContainerCalendarTest, SelectionChangeRefreshesAndAppliesToAQueryUnderWay) {
    calendar->eventList = {meeting("a1", "A", 10, 40), meeting("b1", "B", 20, 50)};
    world.defaults->put(kEnabled, true);
    std::unique_ptr<AppContainer> container = start();
    // The gate is closed only after start, so start-up itself does not run into the held query.
    calendar->eventsGate.close();
    QCoro::Task<void> refresh = container->refreshMeetings();
    EXPECT_EQ(calendar->eventsCalls, 1);

    container->setSelectedCalendarIDs({QStringLiteral("B")});
    EXPECT_EQ(calendar->eventsCalls, 1) << "the selection's refresh is queued, not started at once";
    settle();
    // After settle() the queued refresh has started its own query, which also waits on the gate.
    EXPECT_EQ(calendar->eventsCalls, 2);
    // Meanwhile the first meeting of B has ended.
    *world.now = world.now->addSecs(55 * 60);
    calendar->eventList.append(meeting("b2", "B", 70, 80));
    calendar->eventsGate.open();
    ASSERT_FALSE(runTask(std::move(refresh)).failed());
    settle();
    EXPECT_EQ(ids(container->upcomingMeetings()), QStringList{"b2"});
}
