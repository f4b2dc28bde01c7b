/*
 * Tests AppearanceMonitor against a fake desktop portal that owns the portal name on the session
 * bus. The tests cover the first read of color-scheme and enable-animations, live SettingChanged
 * updates that reach Theme, a change that arrives while the first read is still unanswered, and
 * environment overrides. The fixture needs a session bus: without one the tests fail in CI and are
 * skipped elsewhere.
 */
#include "platform/desktop/AppearanceMonitor.h"

#include "Design/Palette.h"
#include "Design/Theme.h"
#include "support/FakeDesktopPortal.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace nolari;
using nolari::test::FakeDesktopPortal;

namespace {

// Namespace and key pairs as the portal reads and announces them.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimations = QStringLiteral("enable-animations");

class AppearanceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the overrides so a value left in the environment cannot force dark or reduce
        // motion.
        qunsetenv("NOLARI_APPEARANCE");
        qunsetenv("NOLARI_REDUCE_MOTION");
        if (!QDBusConnection::sessionBus().isConnected()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "no D-Bus session bus: run the tests through scripts/with-test-services";
            GTEST_SKIP() << "no D-Bus session bus (run through scripts/with-test-services)";
        }
        // The assertion catches another process already owning the portal name.
        portal = std::make_unique<FakeDesktopPortal>();
        ASSERT_TRUE(portal->isRegistered()) << "could not own org.freedesktop.portal.Desktop";
    }

    std::unique_ptr<FakeDesktopPortal> portal;
};

TEST_F(AppearanceMonitorTest, ReadsTheDesktopSettings) {
    struct Case {
        const char* name;
        std::optional<QVariant> colorScheme;
        std::optional<QVariant> animations;
        bool dark;
        bool reduceMotion;
    };
    // Only color-scheme 1 reads as dark; 0, 2, unknown values and non-integer types read as light.
    // Reduce motion is on only for a boolean false; a missing key or the string "false" leaves it
    // off.
    const Case cases[] = {
        {"no preference", QVariant::fromValue(0u), QVariant(true), false, false},
        {"prefer dark", QVariant::fromValue(1u), QVariant(false), true, true},
        {"prefer light", QVariant::fromValue(2u), std::nullopt, false, false},
        {"unknown value", QVariant::fromValue(7u), QVariant(true), false, false},
        {"wrong type", QVariant(QStringLiteral("dark")), QVariant(QStringLiteral("false")), false, false},
        {"keys missing", std::nullopt, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.reset(); // releases the portal's name before the next one asks for it
        portal = std::make_unique<FakeDesktopPortal>();
        ASSERT_TRUE(portal->isRegistered());
        if (c.colorScheme)
            portal->setValue(kAppearance, kColorScheme, *c.colorScheme);
        if (c.animations)
            portal->setValue(kInterface, kAnimations, *c.animations);

        // Each monitor reads from the fresh portal; waitForInitialState reports whether those
        // reads were answered within 5000 ms.
        AppearanceMonitor monitor(QDBusConnection::sessionBus());
        ASSERT_TRUE(monitor.waitForInitialState(5000));
        EXPECT_EQ(monitor.dark(), c.dark);
        EXPECT_EQ(monitor.reduceMotion(), c.reduceMotion);
    }
}

TEST_F(AppearanceMonitorTest, FollowsSettingChangedLive) {
    portal->setValue(kAppearance, kColorScheme, QVariant::fromValue(0u));
    portal->setValue(kInterface, kAnimations, QVariant(true));
    AppearanceMonitor monitor(QDBusConnection::sessionBus());
    ASSERT_TRUE(monitor.waitForInitialState(5000));
    Theme theme;
    theme.setMonitor(&monitor);
    ASSERT_FALSE(theme.dark());
    // Counts appearanceChanged so each real light/dark flip can be checked to emit once.
    QSignalSpy appearance(&theme, &Theme::appearanceChanged);

    portal->changeSetting(kAppearance, kColorScheme, QVariant::fromValue(1u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.dark(); }, 5000));
    EXPECT_EQ(theme.ink(), Theme::resolved(Palette::ink, true));
    EXPECT_EQ(appearance.count(), 1);

    // Another key of the same namespace, then reduce motion: signals arrive in order, so once
    // reduce motion shows, the unrelated key has been seen and must have left the theme dark.
    portal->changeSetting(kAppearance, QStringLiteral("contrast"), QVariant::fromValue(0u));
    portal->changeSetting(kInterface, kAnimations, QVariant(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return theme.reduceMotion(); }, 5000));
    EXPECT_TRUE(theme.dark());

    portal->changeSetting(kAppearance, kColorScheme, QVariant::fromValue(2u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !theme.dark(); }, 5000));
    EXPECT_EQ(theme.ink(), Theme::resolved(Palette::ink, false));
    // Still 2: neither the contrast key nor the reduce-motion change emitted appearanceChanged.
    EXPECT_EQ(appearance.count(), 2);
}

TEST_F(AppearanceMonitorTest, AChangeDuringTheFirstReadIsNotUndoneByItsAnswer) {
    portal->setValue(kAppearance, kColorScheme, QVariant::fromValue(0u));
    // The fake keeps its Read replies back until releaseReplies.
    portal->holdReplies();
    AppearanceMonitor monitor(QDBusConnection::sessionBus());
    // An unanswered portal does not hold the caller for longer than asked.
    EXPECT_FALSE(monitor.waitForInitialState(100));
    // With no answer yet, dark keeps its default of false.
    EXPECT_FALSE(monitor.dark());

    portal->changeSetting(kAppearance, kColorScheme, QVariant::fromValue(1u));
    // The live change is applied even though the first Read is still pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.dark(); }, 5000));
    portal->releaseReplies(); // answers the earlier Read with 0
    ASSERT_TRUE(monitor.waitForInitialState(5000));
    // The late reply of 0 arrives after the change to 1 and must not overwrite it.
    EXPECT_TRUE(monitor.dark());
}

TEST_F(AppearanceMonitorTest, EnvironmentOverridesTheDesktop) {
    portal->setValue(kAppearance, kColorScheme, QVariant::fromValue(0u));
    portal->setValue(kInterface, kAnimations, QVariant(true));
    qputenv("NOLARI_APPEARANCE", "dark");
    qputenv("NOLARI_REDUCE_MOTION", "1");
    // The environment is read when the monitor is built, so unsetting it right after does not lift
    // the override.
    AppearanceMonitor monitor(QDBusConnection::sessionBus());
    qunsetenv("NOLARI_APPEARANCE");
    qunsetenv("NOLARI_REDUCE_MOTION");
    ASSERT_TRUE(monitor.waitForInitialState(5000));
    EXPECT_TRUE(monitor.dark());
    EXPECT_TRUE(monitor.reduceMotion());

    // A forced value holds against a change of the desktop; lifting it follows the desktop.
    // The appearance change is sent first, so once the reduce-motion change shows it has been seen.
    portal->changeSetting(kAppearance, kColorScheme, QVariant::fromValue(2u));
    portal->changeSetting(kInterface, kAnimations, QVariant(false));
    // Lifting the override returns reduceMotion to the desktop's last known value, which had
    // animations on. The wait therefore succeeds only once the animations-off change has arrived.
    monitor.forceReduceMotion(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.reduceMotion(); }, 5000));
    // Dark is still forced even though the desktop now prefers light.
    EXPECT_TRUE(monitor.dark());
    monitor.forceDark(std::nullopt);
    // Lifting the dark override takes the prefer-light value already received, with no further
    // wait.
    EXPECT_FALSE(monitor.dark());
}

} // namespace
