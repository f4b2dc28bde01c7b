/*
 * Loads the real main view from the application resources and checks three things. Its window
 * colour must follow light and dark as a detached AppearanceMonitor is attached to the Theme
 * singleton and forced either way. Its font family must be Inter, and the QML log must stay free
 * of warnings throughout.
 */
#include "Design/Palette.h"
#include "Design/Theme.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "support/QtMessageLog.h"

#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QtMessageLog;

namespace {

TEST(MainWindow, LoadsCleanlyOnTheThemeBackground) {
    // The log scope outlives the engine's block, so warnings raised while the window and engine
    // are torn down are counted too.
    QtMessageLog::Scope log;
    {
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Nolari/Views/Main.qml")));
        ASSERT_EQ(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        // The monitor is built on a named bus connection that is never opened, and it is driven
        // only through forceDark(). The engine owns it.
        auto* monitor = new AppearanceMonitor(QDBusConnection(QStringLiteral("nolari-no-bus")), &engine);
        auto* theme = engine.singletonInstance<Theme*>(qmlTypeId("Nolari", 1, 0, "Theme"));
        ASSERT_NE(theme, nullptr);
        theme->setMonitor(monitor);
        for (bool dark : {false, true}) {
            monitor->forceDark(dark);
            // Theme::resolved gives the expected background for each mode, so the test does not
            // hard-code either colour.
            EXPECT_EQ(window->color(), Theme::resolved(Palette::bg, dark));
        }
        EXPECT_EQ(window->property("font").value<QFont>().family(), QStringLiteral("Inter"));
        window->close();
    }
    // Any warning fails the test and is printed line by line.
    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
