// GLib's headers have fields named "signals", which Qt would otherwise turn into a keyword.
#define QT_NO_SIGNALS_SLOTS_KEYWORDS

#include "platform/eds/EdsCalendarProvider.h"
#include "support/PrivateBus.h"
#include "support/TaskOutcome.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>

using namespace nolari;

namespace {

// Far below D-Bus's 25 s timeout that waiting for a missing service would cost.
constexpr int boundMs = 10000;

// Waits for the provider's first answer and checks that it is "denied", with nothing listed and
// every call answering at once.
void expectDeniedPromptly(EdsCalendarProvider& provider) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return provider.access() != CalendarAccess::NotDetermined; }, boundMs))
        << "the provider never settled its access";
    EXPECT_EQ(provider.access(), CalendarAccess::Denied);
    EXPECT_TRUE(provider.calendars().isEmpty());
    const test::TaskOutcome<QList<MeetingEvent>> events =
        test::runTask(provider.events(QDateTime::currentDateTimeUtc(), 900, 43200));
    ASSERT_FALSE(events.failed()) << events.errorText().toStdString();
    EXPECT_TRUE(events.value->isEmpty());
    // Asking again looks for the calendar store again, and still finds none.
    const test::TaskOutcome<bool> granted = test::runTask(provider.requestAccess());
    ASSERT_FALSE(granted.failed());
    EXPECT_FALSE(*granted.value);
    EXPECT_EQ(provider.access(), CalendarAccess::Denied);
    EXPECT_LT(timer.elapsed(), boundMs) << "the provider waited for a D-Bus timeout";
}

} // namespace

// No session bus at all: nothing to connect to, and no X display to start one from.
TEST(EdsCalendarAbsent, NoSessionBus) {
    QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EdsCalendarProvider provider;
    expectDeniedPromptly(provider);
}

// A session bus on which no calendar store can be started.
TEST(EdsCalendarAbsent, BusWithoutEds) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.start()) << "could not start a private session bus with dbus-daemon";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    {
        EdsCalendarProvider provider;
        expectDeniedPromptly(provider);
        // Closing is quick too.
        QElapsedTimer timer;
        timer.start();
        { EdsCalendarProvider closing; }
        EXPECT_LT(timer.elapsed(), boundMs);
    }
}
