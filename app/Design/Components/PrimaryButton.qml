import QtQuick
import QtQuick.Templates as T
import Nolari

// The filled capsule button of a screen's main action. Disabled: a borderStrong capsule at
// opacity 0.7 that ignores the pointer. The label stays on one line and is cut at the end when
// the button is narrower than it. Reached by Tab it shows the focus ring; Space and Return press it.
T.AbstractButton {
    id: control

    // A symbol drawn before the label; none when empty.
    property string iconName: ""
    readonly property bool hovering: hoverHandler.hovered && enabled

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    topPadding: 10
    bottomPadding: 10
    leftPadding: 24
    rightPadding: 24
    spacing: 6
    font: Theme.font(14, Font.DemiBold)
    opacity: enabled ? 1 : 0.7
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
        color: Theme.onAccent
        spacing: control.spacing
        elide: true
    }

    background: Rectangle {
        objectName: "background"
        radius: height / 2
        color: !control.enabled ? Theme.borderStrong
                                : (control.pressed || control.hovering) ? Theme.accentHover : Theme.accent

        Behavior on color {
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }

        // A gap of the background between the ring and the accent.
        FocusRing {
            inset: 4
            radius: height / 2
            shown: control.visualFocus
        }
    }
}
