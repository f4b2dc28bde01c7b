import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The bordered capsule button for every other action. `destructive` draws the label in the
// recording red. The button is always as wide as its label (never cut or wrapped), and a
// disabled one looks like an enabled one: it only stops reacting. Reached by Tab it shows the
// focus ring; Space and Return press it.
T.AbstractButton {
    id: control

    property bool destructive: false
    // A symbol drawn before the label; none when empty.
    property string iconName: ""
    readonly property bool hovering: hoverHandler.hovered
    readonly property color labelColor: destructive ? Theme.recording : Theme.ink

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    Layout.minimumWidth: implicitWidth
    topPadding: 9
    bottomPadding: 9
    leftPadding: 16
    rightPadding: 16
    spacing: 6
    font: Theme.font(14, Font.Medium)
    scale: pressed ? 0.97 : 1
    containmentMask: CapsuleMask { item: control }
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Behavior on scale {
        NumberAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
    }

    HoverHandler { id: hoverHandler }

    contentItem: ButtonLabel {
        text: control.text
        iconName: control.iconName
        font: control.font
        color: control.labelColor
        spacing: control.spacing
    }

    background: Rectangle {
        objectName: "background"
        radius: height / 2
        color: control.hovering ? Theme.surfaceHover : Theme.surface

        Behavior on color {
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }

        // The 1 px outline centred on the capsule's edge (a border lies inside its rectangle).
        Rectangle {
            objectName: "outline"
            x: -0.5
            y: -0.5
            width: parent.width + 1
            height: parent.height + 1
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: Theme.border
        }

        FocusRing {
            radius: height / 2
            shown: control.visualFocus
        }
    }
}
