import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Nolari

// The round icon button of the detail header: a symbol in a 30 px circle with a 1 px outline,
// lighter while hovered or pressed. Its help text is its tooltip and its accessible name. A
// disabled button looks the same and only stops reacting.
T.AbstractButton {
    id: control

    property string symbol
    property color tint: Theme.ink
    property string help

    implicitWidth: 30
    implicitHeight: 30
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: help

    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600
    ToolTip.text: help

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
