import QtQuick
import QtQuick.Templates as T
import Nolari

// The round icon button of the detail header: a symbol in a 30 px circle with a 1 px outline,
// lighter while hovered or pressed. Its help text is its tooltip and its accessible name; the
// tooltip gives way while a menu the button opened is open. A disabled button looks the same and
// only stops reacting. Tab reaches it (with the focus ring); Space and Return press it.
T.AbstractButton {
    id: control

    property string symbol
    property color tint: Theme.ink
    property string help
    // A menu this button opened is open (it would lie under the tooltip).
    property bool menuOpen: false

    implicitWidth: 30
    implicitHeight: 30
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: help
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    NolariToolTip {
        visible: control.hovered && control.help !== "" && !control.menuOpen
        text: control.help
    }

    FocusRing {
        radius: height / 2
        shown: control.visualFocus
    }

    background: Rectangle {
        objectName: "circle"
        radius: width / 2
        color: control.hovered || control.pressed ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: Theme.border

        Behavior on color {
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }
    }

    contentItem: Item {
        Icon {
            objectName: "icon"
            anchors.centerIn: parent
            name: control.symbol
            size: 13
            color: control.tint
        }
    }
}
