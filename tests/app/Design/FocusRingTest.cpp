// The keyboard focus ring as a person sees it: measured in the rendered window against what lies
// beside it, on each fill it is drawn on, in light and dark.
#include "Design/Theme.h"
#include "support/Gui/Contrast.h"
#include "support/Gui/QuickHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

const QByteArray kControls = R"(
import QtQuick
import Nolari

Column {
    Rectangle {
        width: 280; height: 64; color: Theme.bg
        PrimaryButton { objectName: "primaryOnBg"; anchors.centerIn: parent; text: "Continua" }
    }
    Rectangle {
        width: 280; height: 64; color: Theme.panel
        PrimaryButton { objectName: "primaryOnPanel"; anchors.centerIn: parent; text: "Salva" }
    }
    Rectangle {
        width: 280; height: 64; color: Theme.panel
        SecondaryButton { objectName: "secondaryOnPanel"; anchors.centerIn: parent; text: "Annulla" }
    }
    Rectangle {
        width: 280; height: 64; color: Theme.surface
        SecondaryButton { objectName: "secondaryOnSurface"; anchors.centerIn: parent; text: "Riprova" }
    }
    // A selected row of a clipped list: the ring lies inside the row, on its soft accent fill.
    Rectangle {
        width: 280; height: 40; color: Theme.panel
        Item {
            objectName: "selectedRow"
            anchors.fill: parent
            anchors.margins: 6
            activeFocusOnTab: true
            Rectangle { anchors.fill: parent; radius: 6; color: Theme.accentSoft }
            FocusRing { inset: -2; radius: 6; shown: parent.activeFocus }
        }
    }
}
)";

QQuickItem* shownRingOf(QQuickItem* root) {
    const QList<QQuickItem*> rings = shownRings(root);
    return rings.size() == 1 ? rings.constFirst() : nullptr;
}

// Tab reaches each control; its ring stands at least 3:1 against both of its sides; on a filled
// accent button a band of the background at least 2 px wide lies between the ring and the fill.
TEST(FocusRing, EveryRingStandsOutFromWhatSurroundsIt) {
    const struct {
        const char* control;
        bool accentFill;
    } cases[] = {
        {"primaryOnBg", true},         {"primaryOnPanel", true}, {"secondaryOnPanel", false},
        {"secondaryOnSurface", false}, {"selectedRow", false},
    };
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QuickHarness gui;
        gui.setDark(dark);
        ASSERT_NE(gui.loadQml(kControls), nullptr);
        QQuickWindow* window = gui.window();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.control);
            gui.pressKey(Qt::Key_Tab);
            ASSERT_EQ(window->activeFocusItem(), gui.find(QString::fromLatin1(c.control)));
            gui.settle(50);
            QQuickItem* ring = shownRingOf(window->contentItem());
            ASSERT_NE(ring, nullptr) << "one ring shown";
            const QImage image = gui.grab();
            const RingContrast contrast = measureRing(image, ring);
            EXPECT_GT(contrast.samples, 40);
            EXPECT_GE(contrast.lowest(), 3.0) << contrast.describe().toStdString();
            if (c.accentFill) {
                // Two pixels in from the ring's stroke, half way along its top edge: still the
                // background, not the button.
                QQuickItem* control = window->activeFocusItem();
                const QColor background = pixelAt(image, control, QPointF(control->width() / 2, -8));
                const QPointF gap(ring->width() / 2,
                                  ring->property("border").value<QObject*>()->property("width").toReal() +
                                      1.5);
                EXPECT_EQ(pixelAt(image, ring, gap).name(), background.name())
                    << "a gap between the ring and the fill";
            }
        }
        if (!dark)
            gui.writeScreens(QStringLiteral("design"), QStringLiteral("focus-ring-selected-row"));
    }
}

} // namespace
