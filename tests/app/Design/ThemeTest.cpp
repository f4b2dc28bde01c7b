/*
 * Checks that the Theme singleton brings the design tokens into QML. In a live window, colours
 * must switch with the appearance monitor while the same items stay in place. Every Palette token
 * must be a Theme property under its own name, and fonts, animation timing, easing and date text
 * must reach QML as defined. The monitor sits on a bus connection that is never opened and is
 * switched only by forceDark(). showsTriple compares a rendered pixel with a Palette colour,
 * allowing one step per channel.
 */
#include "Design/Theme.h"

#include "App/Application.h"
#include "Design/DateText.h"
#include "Design/Palette.h"
#include "platform/desktop/AppearanceMonitor.h"
#include "support/QtMessageLog.h"

#include <QDBusConnection>
#include <QFontInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QtMessageLog;

namespace {

// A monitor that never reaches a desktop: the test drives it through forceDark().
AppearanceMonitor* detachedMonitor(QObject* parent) {
    // The parent owns the monitor.
    return new AppearanceMonitor(QDBusConnection(QStringLiteral("nolari-no-bus")), parent);
}

Theme* themeOf(QQmlEngine& engine) {
    // Looks up the QML singleton registered as Theme in the Nolari 1.0 module.
    return engine.singletonInstance<Theme*>(qmlTypeId("Nolari", 1, 0, "Theme"));
}

::testing::AssertionResult showsTriple(const QImage& image, QPoint at, const Rgb& rgb) {
    const QColor seen = image.pixelColor(at);
    // Palette channels run from 0 to 1 and are scaled and rounded to 0–255. For example, 0.5 gives
    // 127.5, which rounds to 128.
    const int expected[] = {int(std::lround(rgb.r * 255)), int(std::lround(rgb.g * 255)),
                            int(std::lround(rgb.b * 255))};
    const int got[] = {seen.red(), seen.green(), seen.blue()};
    // A difference of one step per channel is tolerated for rounding in rendering.
    for (int i = 0; i < 3; ++i)
        if (std::abs(expected[i] - got[i]) > 1)
            return ::testing::AssertionFailure()
                   << "pixel " << seen.name().toStdString() << " is not (" << expected[0] << ", "
                   << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

// The black window holds the ink and surface squares side by side, 40 px each. Date.UTC counts
// months from zero, so month 2 is March, matching QDate(2024, 3, 5) below.
const char* const kScene = R"(
import QtQuick
import Nolari

Window {
    width: 80; height: 40; visible: true; color: "black"
    Row {
        Rectangle { objectName: "ink"; width: 40; height: 40; color: Theme.ink }
        Rectangle { objectName: "surface"; width: 40; height: 40; color: Theme.surface }
    }
    Text { objectName: "title"; text: "Call"; font: Theme.nolariTitle; color: Theme.ink }
    Text { objectName: "plain"; text: "Call" }
    NumberAnimation { objectName: "animation"; duration: Theme.nolariDuration; easing: Theme.nolariEasing }
    property string time: Theme.nolariTime(new Date(Date.UTC(2024, 2, 5, 19, 7)))
}
)";

TEST(Theme, ColoursFollowTheAppearanceWithoutRebuildingTheItem) {
    QtMessageLog::Scope log;
    // Installs the Inter font before QML loads, so the font checks below resolve to it.
    installApplicationFont();
    QQmlApplicationEngine engine;
    engine.loadData(kScene);
    ASSERT_EQ(engine.rootObjects().size(), 1);
    AppearanceMonitor* monitor = detachedMonitor(&engine);
    Theme* theme = themeOf(engine);
    ASSERT_NE(theme, nullptr);
    theme->setMonitor(monitor);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QQuickItem* ink = window->findChild<QQuickItem*>(QStringLiteral("ink"));
    ASSERT_NE(ink, nullptr);

    // One point inside each square: the ink square spans x 0–40 and the surface square spans
    // 40–80.
    const QPoint inkPixel(20, 30);
    const QPoint surfacePixel(60, 30);
    // Ends on light again, so switching back from dark is covered too.
    for (bool dark : {false, true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        monitor->forceDark(dark);
        const QImage image = window->grabWindow();
        EXPECT_TRUE(showsTriple(image, inkPixel, dark ? Palette::ink.dark : Palette::ink.light));
        EXPECT_TRUE(showsTriple(image, surfacePixel, dark ? Palette::surface.dark : Palette::surface.light));
        // The same item pointer after each switch shows the colour was rebound and the item was
        // not recreated.
        EXPECT_EQ(window->findChild<QQuickItem*>(QStringLiteral("ink")), ink);
    }
    // After returning to light, the surface renders as exact white.
    EXPECT_EQ(QImage(window->grabWindow()).pixelColor(surfacePixel), QColor(255, 255, 255));

    // The type style, the default text font, the animation and a date text reach QML intact.
    const auto fontOf = [&](const char* name) {
        return window->findChild<QQuickItem*>(QLatin1String(name))->property("font").value<QFont>();
    };
    const QFontInfo title(fontOf("title"));
    EXPECT_EQ(title.family(), QStringLiteral("Inter"));
    // The title style resolves to 17 px DemiBold Inter.
    EXPECT_EQ(title.pixelSize(), 17);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    // A Text with no font set also gets Inter, so the default application font is in place.
    EXPECT_EQ(QFontInfo(fontOf("plain")).family(), QStringLiteral("Inter"));
    QObject* animation = window->findChild<QObject*>(QStringLiteral("animation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->property("duration").toInt(), 220);
    const auto easing = animation->property("easing").value<QEasingCurve>();
    EXPECT_EQ(easing.type(), QEasingCurve::BezierSpline);
    // The QML animation carries the same curve the theme exposes, not just the same curve type.
    EXPECT_EQ(easing, theme->nolariEasing());
    EXPECT_EQ(window->property("time").toString(),
              nolariTime(QDateTime(QDate(2024, 3, 5), QTime(19, 7), Qt::UTC)));

    EXPECT_TRUE(log.warnings().isEmpty()) << log.warnings().join(QLatin1Char('\n')).toStdString();
}

// For each token in both modes, the property of that name must equal Theme::resolved for the
// token.
TEST(Theme, EveryTokenIsExposedUnderItsName) {
    Theme theme;
    AppearanceMonitor* monitor = detachedMonitor(&theme);
    theme.setMonitor(monitor);
    for (bool dark : {false, true}) {
        monitor->forceDark(dark);
        for (const ColorToken& token : Palette::all) {
            // The token name is given as a pointer and a length, so it is copied into a QByteArray
            // to get the terminated name that property() needs.
            const QByteArray name(token.name.data(), qsizetype(token.name.size()));
            SCOPED_TRACE(name.toStdString() + (dark ? " dark" : " light"));
            EXPECT_EQ(theme.property(name.constData()).value<QColor>(), Theme::resolved(token, dark));
        }
    }
}

TEST(Theme, TypeStylesAndEaseOut) {
    Theme theme;
    struct Style {
        const char* name;
        qreal pixels;
        QFont::Weight weight;
    };
    const Style styles[] = {
        {"nolariTitle", 17, QFont::DemiBold},
        {"nolariHeading", 15, QFont::DemiBold},
        {"nolariCaption", 11, QFont::Normal},
        {"nolariLabel", 10.5, QFont::DemiBold},
    };
    for (const Style& style : styles) {
        SCOPED_TRACE(style.name);
        const QFont font = theme.property(style.name).value<QFont>();
        EXPECT_EQ(font.family(), QStringLiteral("Inter"));
        EXPECT_EQ(font.weight(), style.weight);
        // Point sizes are checked as pixels at 96 dpi: for example, the 10.5 px label is 7.875 pt.
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96.0 / 72.0, style.pixels);
    }
    const QEasingCurve easeOut = theme.nolariEasing();
    EXPECT_DOUBLE_EQ(easeOut.valueForProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(easeOut.valueForProgress(1.0), 1.0);
    // Ease-out: fast start, slow end.
    EXPECT_GT(easeOut.valueForProgress(0.25), 0.25 + 0.1);
    // Close to the end, the curve is almost settled, above 0.97 at 90 %.
    EXPECT_GT(easeOut.valueForProgress(0.9), 0.97);
}

} // namespace
