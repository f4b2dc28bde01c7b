import QtQuick
import QtQuick.Templates as T
import Nolari

// The card look: a rounded surface behind the content and a 1 px border stroke over it,
// centred on the edge. Adds no padding of its own (set `padding` where a screen wants it). Its
// implicit size follows its one content item; anchor that item to fill the card
// (anchors.fill: parent) when it should follow the card's size.
T.Pane {
    id: panel

    property real radius: 0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 0

    background: Rectangle {
        objectName: "fill"
        radius: panel.radius
        color: Theme.surface
    }

    // Drawn over the content; kept out of the content so the size still follows the one item.
    readonly property Item outline: Rectangle {
        objectName: "outline"
        parent: panel
        z: 1
        x: -0.5
        y: -0.5
        width: panel.width + 1
        height: panel.height + 1
        radius: panel.radius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
