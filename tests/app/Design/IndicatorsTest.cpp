/*
 * Exercises the Nolari indicator and helper QML components by loading small QML snippets into a
 * QuickHarness, finding their parts by objectName and letting time pass while watching properties.
 * The listening indicator tests follow a `phase` property and three dot opacities, first in motion
 * and then with reduced motion on. The recording pill tests read its elapsed-time text and sample
 * its dot's opacity over time. The remaining tests check speaker chip colours against Theme, the
 * `Flash` helper turning a flag on and back off, `WindowMinSize` raising and then restoring a
 * window's minimum, and one pixel check on the logo artwork.
 */
#include "Design/Theme.h"
#include "support/Gui/QuickHarness.h"

#include <QElapsedTimer>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QuickHarness;

namespace {

// Reads a colour-typed QML property, `color` by default, as a QRgb so it can be compared with
// Theme colours by EXPECT_EQ. A null item yields 0 instead of being dereferenced.
QRgb colorOf(QObject* item, const char* property = "color") {
    return item ? QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>().rgba() : 0;
}

// Collects the opacities of dot0, dot1 and dot2 in that order. A missing dot contributes -1, so
// the list comparison fails and shows which position was absent instead of crashing.
QList<qreal> dotOpacities(QuickHarness& gui) {
    QList<qreal> opacities;
    for (const char* name : {"dot0", "dot1", "dot2"}) {
        QQuickItem* dot = gui.find(QString::fromLatin1(name));
        opacities.append(dot ? dot->opacity() : -1);
    }
    return opacities;
}

// The indicator is the root object, so loadQml returns the indicator itself.
const QByteArray kIndicator = R"(
import QtQuick
import Nolari
ListeningIndicator {}
)";

TEST(ListeningIndicator, TheLitDotWalksEveryFourTenthsOfASecond) {
    QuickHarness gui;
    QObject* indicator = gui.loadQml(kIndicator);
    ASSERT_NE(indicator, nullptr);
    // `phase` starts at 0 before any step has happened.
    EXPECT_EQ(indicator->property("phase").toInt(), 0);
    gui.settle(200);
    // At 200 ms the first step has not yet come, so phase 0 lights dot0 fully and dims the other
    // two to 0.3.
    EXPECT_EQ(dotOpacities(gui), (QList<qreal>{1, 0.3, 0.3}));

    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, int>> steps;
    // The spy is attached only now, so the steps counted start from this point and the first
    // recorded phase is 1.
    QSignalSpy spy(indicator, SIGNAL(phaseChanged()));
    // The loop stops after three steps or 1500 ms, whichever comes first. Each wait is capped at
    // 1000 ms, so a stalled timer ends the loop through the clock check instead of hanging.
    while (clock.elapsed() < 1500 && steps.size() < 3) {
        if (spy.wait(1000))
            steps.append({clock.elapsed(), indicator->property("phase").toInt()});
    }
    ASSERT_EQ(steps.size(), 3);
    // The three steps must go 1, 2, then back to 0, so the phase wraps around after the third dot.
    EXPECT_EQ(steps.at(0).second, 1);
    EXPECT_EQ(steps.at(1).second, 2);
    EXPECT_EQ(steps.at(2).second, 0);
    // Only the gap between two recorded steps is checked, because the first step's offset depends
    // on when the spy started. The gap is bounded only from below, with 50 ms of slack under 400
    // ms: a busy machine may make a step late but not early.
    EXPECT_GE(steps.at(1).first - steps.at(0).first, 350);
    EXPECT_GE(steps.at(2).first - steps.at(1).first, 350);
}

TEST(ListeningIndicator, UnderReducedMotionTheDotsStandAtSixtyPercent) {
    QuickHarness gui;
    gui.setReduceMotion(true);
    QObject* indicator = gui.loadQml(kIndicator);
    ASSERT_NE(indicator, nullptr);
    // The timer must keep running under reduced motion; only the visible stepping is held back.
    auto* timer = gui.find<QObject>(QStringLiteral("timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->property("running").toBool());
    // Four rounds of 300 ms cover 1.2 s, which is three 400 ms periods, so any step that changed
    // the phase or the opacities would have been caught.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dotOpacities(gui), (QList<qreal>{0.6, 0.6, 0.6}));
        EXPECT_EQ(indicator->property("phase").toInt(), 0);
        gui.settle(300);
    }
    // Back to motion: the dots light up again.
    gui.setReduceMotion(false);
    // Which dot is lit after motion returns is not fixed, so the check only asks for one dot at
    // 1.0 and two at 0.3.
    EXPECT_TRUE(gui.waitFor([&] {
        const QList<qreal> opacities = dotOpacities(gui);
        return opacities.count(1.0) == 1 && opacities.count(0.3) == 2;
    }));
}

// `start` lies 65.3 s in the past. The text therefore reads 01:05 on load and must turn to 01:06
// within about 0.7 s.
const QByteArray kPill = R"(
import QtQuick
import Nolari
RecordingPill { start: new Date(Date.now() - 65300) }
)";

TEST(RecordingPill, ShowsTheRunningTimeAndPulses) {
    QuickHarness gui;
    gui.loadQml(kPill);
    QObject* elapsed = gui.find<QObject>(QStringLiteral("elapsed"));
    ASSERT_NE(elapsed, nullptr);
    EXPECT_EQ(elapsed->property("text").toString(), QStringLiteral("01:05"));
    EXPECT_TRUE(gui.waitFor([&] { return elapsed->property("text").toString() == QStringLiteral("01:06"); }));

    QQuickItem* dot = gui.find("dot");
    ASSERT_NE(dot, nullptr);
    // Samples the dot every 50 ms for 1.2 s and keeps the lowest opacity seen, starting from full
    // opacity.
    qreal lowest = 1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1200) {
        lowest = std::min(lowest, dot->opacity());
        QTest::qWait(50);
    }
    // The pulse must dip clearly, below 0.6, but never fade past 0.35.
    EXPECT_LT(lowest, 0.6);
    EXPECT_GE(lowest, 0.35);
}

TEST(RecordingPill, UnderReducedMotionTheDotStaysFull) {
    QuickHarness gui;
    gui.setReduceMotion(true);
    gui.loadQml(kPill);
    QQuickItem* dot = gui.find("dot");
    ASSERT_NE(dot, nullptr);
    QElapsedTimer clock;
    clock.start();
    // Polls every 100 ms for 2 s. ASSERT stops at the first sample off 1.0, and the message
    // reports when it happened.
    while (clock.elapsed() < 2000) {
        ASSERT_DOUBLE_EQ(dot->opacity(), 1.0) << "at " << clock.elapsed() << " ms";
        QTest::qWait(100);
    }
    // Even without the pulse, the dot keeps the theme's recording colour.
    EXPECT_EQ(colorOf(dot), gui.theme().recording().rgba());
}

TEST(SpeakerChip, TheUserInAccentAndTheOtherPartyInGrey) {
    const struct {
        const char* label;
        bool isMe;
        const char* shown;
        // The expected colours are function pointers, not values, because each case reads them
        // from the Theme of its own harness, created inside the loop.
        QRgb (*text)(Theme&);
        QRgb (*fill)(Theme&);
    } cases[] = {
        {"Io", true, "IO", [](Theme& t) { return t.accentOnSoft().rgba(); },
         [](Theme& t) { return t.accentSoft().rgba(); }},
        {"Interlocutore", false, "INTERLOCUTORE", [](Theme& t) { return t.inkSecond().rgba(); },
         [](Theme& t) { return t.panel().rgba(); }},
    };
    for (const auto& c : cases) {
        QuickHarness gui;
        // The label and the isMe flag are passed as initial properties of the root chip.
        QObject* chip = gui.loadQml(
            "import QtQuick\nimport Nolari\nSpeakerChip {}\n",
            {{QStringLiteral("label"), QString::fromLatin1(c.label)}, {QStringLiteral("isMe"), c.isMe}});
        ASSERT_NE(chip, nullptr);
        QObject* caption = gui.find<QObject>(QStringLiteral("caption"));
        ASSERT_NE(caption, nullptr);
        // The caption shows the label in upper case, as given in `shown`.
        EXPECT_EQ(caption->property("text").toString(), QString::fromLatin1(c.shown));
        EXPECT_EQ(colorOf(caption), c.text(gui.theme())) << c.label;
        // The chip's own `color` is its fill. The user gets the soft accent, and the other party
        // gets the panel colour.
        EXPECT_EQ(colorOf(chip), c.fill(gui.theme())) << c.label;
    }
}

TEST(Flash, AQmlScreenShowsItsConfirmationForAMoment) {
    QuickHarness gui;
    QObject* screen = gui.loadQml(R"(
import QtQuick
import Nolari
Item {
    id: screen
    width: 100; height: 40
    property bool copied: false
    function copy() { Flash.run(screen, "copied", 0.3) }
    Text { objectName: "confirmation"; text: "Copiato"; opacity: parent.copied ? 1 : 0 }
}
)");
    ASSERT_NE(screen, nullptr);
    // The call runs at once on this thread, so `copied` can be checked right after it returns.
    QMetaObject::invokeMethod(screen, "copy");
    EXPECT_TRUE(screen->property("copied").toBool());
    // While the flag is on, the bound confirmation text is fully opaque.
    EXPECT_DOUBLE_EQ(gui.find("confirmation")->opacity(), 1.0);
    // Flash must switch the property back to false by itself within a second.
    EXPECT_TRUE(gui.waitFor([&] { return !screen->property("copied").toBool(); }, 1000));
}

TEST(WindowMinSize, SetsTheMinimumAndGrowsASmallerWindow) {
    const struct {
        QSize window;
        QSize expected;
    } cases[] = {
        {{1000, 700}, {1000, 700}},
        {{800, 700}, {900, 700}},
        {{800, 500}, {900, 600}},
    };
    for (const auto& c : cases) {
        QuickHarness gui;
        // The third argument sets the window's starting size for each case.
        gui.loadQml("import QtQuick\nimport Nolari\n"
                    "Item { WindowMinSize { minimumWidth: 900; minimumHeight: 600 } }\n",
                    {}, c.window);
        QQuickWindow* window = gui.window();
        ASSERT_NE(window, nullptr);
        // Both checks poll, so the minimum and the resize may land after loading returns.
        EXPECT_TRUE(gui.waitFor([&] { return window->minimumSize() == QSize(900, 600); }));
        EXPECT_TRUE(gui.waitFor([&] { return window->size() == c.expected; }))
            << window->width() << "x" << window->height();
    }
}

TEST(WindowMinSize, TheWindowGetsItsOwnMinimumBackWhenTheItemGoes) {
    QuickHarness gui;
    QObject* root =
        gui.loadQml("import QtQuick\nimport Nolari\n"
                    "Window {\n"
                    "    property bool shown: true\n"
                    "    minimumWidth: 320; minimumHeight: 240; width: 1000; height: 700\n"
                    "    Loader { active: shown\n"
                    "        sourceComponent: WindowMinSize { minimumWidth: 900; minimumHeight: 600 } }\n"
                    "}\n");
    ASSERT_NE(root, nullptr);
    QQuickWindow* window = gui.window();
    ASSERT_TRUE(gui.waitFor([&] { return window->minimumSize() == QSize(900, 600); }));
    // Turning `shown` off deactivates the Loader, which removes the WindowMinSize item.
    root->setProperty("shown", false);
    // Once the item is gone, the window must return to its own 320×240, not keep 900×600 or drop
    // to no minimum.
    EXPECT_TRUE(gui.waitFor([&] { return window->minimumSize() == QSize(320, 240); }))
        << window->minimumWidth() << "x" << window->minimumHeight();
}

TEST(LogoMark, TheRoundedCornersArePartOfTheArtwork) {
    QuickHarness gui;
    gui.loadQml("import QtQuick\nimport Nolari\nLogoMark { size: 64 }\n");
    gui.settle(100);
    // The grab is in device pixels, so the logical points below are scaled by the device pixel
    // ratio.
    const QImage image = gui.grab();
    const qreal dpr = gui.window()->devicePixelRatio();
    const QColor corner = image.pixelColor(QPoint(17, 17) * dpr); // 1 px into the logo's corner
    // Half the mark's 64 px across and 60 px down, a point that lies within the artwork.
    const QColor centre = image.pixelColor(QPoint(16 + 32, 16 + 60) * dpr);
    // The corner pixel must already be background, so the rounding is in the drawn artwork and not
    // left to a clip. rgb() ignores alpha.
    EXPECT_EQ(corner.rgb(), gui.theme().bg().rgb()) << corner.name().toStdString();
    // The test only requires that the logo's colour be warm: red must exceed blue by more than 60.
    EXPECT_GT(centre.red(), centre.blue() + 60) << "no warm logo colour: " << centre.name().toStdString();
}

} // namespace
