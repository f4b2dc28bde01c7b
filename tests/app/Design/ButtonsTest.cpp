/*
 * Checks how the QML primary and secondary buttons look and react, using a harness that loads
 * inline QML, finds controls by objectName and drives the mouse and keyboard. Most tests load the
 * shared scene in kButtons, whose root keeps one integer counter per kind of button, so a click is
 * observed as a counter change read back through QObject::property. Colours are compared as packed
 * QRgb values against the theme's named colours, read from the named child parts of each button.
 * Some tests also write screenshots through writeScreens for review by eye.
 */
#include "Design/Theme.h"
#include "support/Gui/QuickHarness.h"

#include <QQmlProperty>
#include <QTest>
#include <gtest/gtest.h>

using namespace nolari;
using nolari::test::QuickHarness;

namespace {

// Each enabled button bumps its own counter, while both disabled buttons bump the same
// disabledClicks, so one zero check covers either. The destructive secondary has no click handler
// because only its label colour is checked.
const QByteArray kButtons = R"(
import QtQuick
import Nolari

Column {
    spacing: 12
    property int primaryClicks: 0
    property int secondaryClicks: 0
    property int disabledClicks: 0

    PrimaryButton { objectName: "primary"; text: "Continua"; onClicked: parent.primaryClicks++ }
    PrimaryButton { objectName: "disabledPrimary"; text: "Continua"; enabled: false
                    onClicked: parent.disabledClicks++ }
    SecondaryButton { objectName: "secondary"; text: "Annulla"; onClicked: parent.secondaryClicks++ }
    SecondaryButton { objectName: "disabledSecondary"; text: "Annulla"; enabled: false
                      onClicked: parent.disabledClicks++ }
    SecondaryButton { objectName: "destructive"; text: "Interrompi"; destructive: true }
}
)";

// A colour as drawn: QML keeps 8 bits per channel.
QRgb colorOf(QObject* item) {
    // rgba() keeps the alpha channel, so comparisons include it; a null item gives 0, which does
    // not match any of the opaque theme colours checked here, so a missing part fails the check
    // instead of crashing.
    return item ? QQmlProperty::read(item, QStringLiteral("color")).value<QColor>().rgba() : 0;
}

// findChild searches recursively by objectName, so a part nested at any depth is found; a null
// control gives null, which lets calls such as colorOf(part(...)) be chained without a crash.
QQuickItem* part(QQuickItem* control, const char* name) {
    return control ? control->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

TEST(Buttons, HoveringAnEnabledPrimaryDarkensItsCapsule) {
    QuickHarness gui;
    gui.loadQml(kButtons);
    auto* primary = gui.find("primary");
    ASSERT_NE(primary, nullptr);
    QQuickItem* background = part(primary, "background");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(colorOf(background), gui.theme().accent().rgba());

    // The colour is polled with waitFor rather than read once, so a transition has time to finish;
    // the failure message prints the colour actually reached as a hex name.
    gui.hover(primary);
    EXPECT_TRUE(gui.waitFor([&] { return colorOf(background) == gui.theme().accentHover().rgba(); }))
        << QColor(colorOf(background)).name().toStdString();
    gui.moveMouseAway();
    EXPECT_TRUE(gui.waitFor([&] { return colorOf(background) == gui.theme().accent().rgba(); }));
    // The label keeps onAccent after the hover round trip.
    EXPECT_EQ(colorOf(part(primary, "label")), gui.theme().onAccent().rgba());
}

// A disabled primary is filled with borderStrong at opacity 0.7, and neither hovering nor clicking
// it changes anything.
TEST(Buttons, ADisabledPrimaryIsGreyAtSeventyPercentAndIgnoresThePointer) {
    QuickHarness gui;
    QObject* root = gui.loadQml(kButtons);
    auto* button = gui.find("disabledPrimary");
    ASSERT_NE(button, nullptr);
    QQuickItem* background = part(button, "background");
    EXPECT_EQ(colorOf(background), gui.theme().borderStrong().rgba());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.7);

    gui.hover(button);
    // settle lets any hover reaction run before the colour is read again; without it, the
    // unchanged colour could only mean nothing had happened yet.
    gui.settle();
    EXPECT_EQ(colorOf(background), gui.theme().borderStrong().rgba());
    gui.click(button);
    EXPECT_EQ(root->property("disabledClicks").toInt(), 0);
}

// A disabled secondary matches the enabled one part by part: fill, label, outline border and
// opacity. Only the click counters tell the two apart.
TEST(Buttons, ADisabledSecondaryLooksEnabledButDoesNotReact) {
    QuickHarness gui;
    QObject* root = gui.loadQml(kButtons);
    auto* enabled = gui.find("secondary");
    auto* disabled = gui.find("disabledSecondary");
    ASSERT_NE(enabled, nullptr);
    ASSERT_NE(disabled, nullptr);
    for (const char* name : {"background", "label"})
        EXPECT_EQ(colorOf(part(disabled, name)), colorOf(part(enabled, name))) << name;
    // The border colour is read through the grouped property path border.color and compared as
    // QVariant values.
    EXPECT_EQ(QQmlProperty::read(part(disabled, "outline"), QStringLiteral("border.color")),
              QQmlProperty::read(part(enabled, "outline"), QStringLiteral("border.color")));
    EXPECT_DOUBLE_EQ(disabled->opacity(), enabled->opacity());
    EXPECT_EQ(colorOf(part(enabled, "background")), gui.theme().surface().rgba());
    EXPECT_EQ(colorOf(part(enabled, "label")), gui.theme().ink().rgba());
    // The destructive variant is told apart only by its label, which uses the theme's recording
    // colour.
    EXPECT_EQ(colorOf(part(gui.find("destructive"), "label")), gui.theme().recording().rgba());

    // The disabled button is clicked first, then the enabled one; secondaryClicks reaching 1 shows
    // that clicks do arrive, so disabledClicks staying 0 means the disabled button ignored its
    // click.
    gui.click(disabled);
    EXPECT_EQ(root->property("disabledClicks").toInt(), 0);
    gui.click(enabled);
    EXPECT_EQ(root->property("secondaryClicks").toInt(), 1);
}

// Point (1, 1) lies inside the button's bounding box but outside the rounded end of its capsule,
// so a click there must not count. A click at the centre then must count once.
TEST(Buttons, OnlyTheCapsuleIsClickable) {
    QuickHarness gui;
    QObject* root = gui.loadQml(kButtons);
    auto* primary = gui.find("primary");
    ASSERT_NE(primary, nullptr);
    // scenePoint maps a point in the item's coordinates to a window point for QTest.
    const QPoint corner = QuickHarness::scenePoint(primary, QPointF(1, 1));
    QTest::mouseClick(gui.window(), Qt::LeftButton, Qt::NoModifier, corner);
    EXPECT_EQ(root->property("primaryClicks").toInt(), 0);
    gui.click(primary);
    EXPECT_EQ(root->property("primaryClicks").toInt(), 1);
}

TEST(Buttons, PressingShrinksTheButton) {
    QuickHarness gui;
    gui.loadQml(kButtons);
    auto* secondary = gui.find("secondary");
    ASSERT_NE(secondary, nullptr);
    const QPoint centre = QuickHarness::scenePoint(secondary);
    // A press at the centre must scale the button to 0.97, and the release must bring it back to
    // 1.0; qFuzzyCompare avoids exact floating-point equality on an animated value.
    QTest::mousePress(gui.window(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(gui.waitFor([&] { return qFuzzyCompare(secondary->scale(), 0.97); }));
    QTest::mouseRelease(gui.window(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(gui.waitFor([&] { return qFuzzyCompare(secondary->scale(), 1.0); }));
}

// A secondary grows with its text: the long one is more than 200 px wider than the short one,
// keeps its label on one untruncated line, and is at least 32 px wider than that label. A primary
// given a fixed width of 160 keeps it and cuts its label on one line, no wider than 112 px (160 −
// 48).
TEST(Buttons, ALongLabelWidensASecondaryButAIsCutOnAPrimary) {
    QuickHarness gui;
    gui.loadQml(R"(
import QtQuick
import Nolari

Column {
    spacing: 12
    SecondaryButton { objectName: "short"; text: "Copia" }
    SecondaryButton { objectName: "long"; text: "Apri le impostazioni del microfono e dell'audio di sistema" }
    PrimaryButton { objectName: "primary"; width: 160
                    text: "Genera di nuovo le note dalla trascrizione completa" }
}
)");
    auto* shortButton = gui.find("short");
    auto* longButton = gui.find("long");
    auto* primary = gui.find("primary");
    ASSERT_TRUE(shortButton && longButton && primary);
    QQuickItem* longLabel = part(longButton, "label");
    EXPECT_GT(longButton->width(), shortButton->width() + 200);
    EXPECT_FALSE(longLabel->property("truncated").toBool());
    EXPECT_EQ(longLabel->property("lineCount").toInt(), 1);
    EXPECT_GE(longButton->width(), longLabel->width() + 32);

    QQuickItem* primaryLabel = part(primary, "label");
    EXPECT_DOUBLE_EQ(primary->width(), 160);
    EXPECT_TRUE(primaryLabel->property("truncated").toBool());
    EXPECT_EQ(primaryLabel->property("lineCount").toInt(), 1);
    EXPECT_LE(primaryLabel->width(), 160 - 48);
    gui.writeScreens(QStringLiteral("design"), QStringLiteral("buttons-long-labels"));
}

// The label shows the ampersand literally, and Alt+D, the key a mnemonic on the D would bind, must
// not click the button.
TEST(Buttons, AnAmpersandInALabelIsShownAndMakesNoShortcut) {
    QuickHarness gui;
    QObject* root = gui.loadQml(R"(
import QtQuick
import Nolari

Column {
    property int clicks: 0
    SecondaryButton { objectName: "button"; text: "R&D"; onClicked: parent.clicks++ }
}
)");
    auto* button = gui.find("button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(part(button, "label")->property("text").toString(), QStringLiteral("R&D"));
    gui.pressKey(Qt::Key_D, Qt::AltModifier);
    // Waiting 100 ms gives a shortcut, if one had been made, time to fire before the counter is
    // read.
    gui.settle(100);
    EXPECT_EQ(root->property("clicks").toInt(), 0);
}

// Only the screenshots are checked by eye here; hover is moved from the primary to the secondary
// between the two shots, so each shows a single hovered button.
TEST(Buttons, StatesInLightAndDark) {
    QuickHarness gui;
    gui.loadQml(R"(
import QtQuick
import Nolari

Grid {
    columns: 2
    spacing: 16
    PrimaryButton { objectName: "hovered"; text: "Passata sopra" }
    PrimaryButton { text: "Continua" }
    PrimaryButton { text: "Disattivato"; enabled: false }
    PrimaryButton { text: "Con simbolo"; iconName: "sparkles" }
    SecondaryButton { objectName: "hoveredSecondary"; text: "Passata sopra" }
    SecondaryButton { text: "Copia"; iconName: "doc.on.doc" }
    SecondaryButton { text: "Disattivato"; enabled: false }
    SecondaryButton { text: "Interrompi"; destructive: true; iconName: "stop.fill" }
}
)");
    gui.hover(gui.find("hovered"));
    gui.writeScreens(QStringLiteral("design"), QStringLiteral("buttons-hover-primary"));
    gui.hover(gui.find("hoveredSecondary"));
    gui.writeScreens(QStringLiteral("design"), QStringLiteral("buttons-hover-secondary"));
}

} // namespace
