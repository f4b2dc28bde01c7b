import QtQuick
import QtQuick.Templates as T
import Nolari

// A tab of the settings window's bar: its symbol over its title; the current one on a soft
// accent background in the accent colour.
T.AbstractButton {
    id: control

    property string iconName

    implicitWidth: Math.max(64, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: 6
    bottomPadding: 5
    leftPadding: 8
    rightPadding: 8
    font: Theme.font(11, Font.Medium)
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Column {
        spacing: 3

        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: control.iconName
            size: 18
            color: control.checked ? Theme.accent : Theme.inkSecond
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.checked ? Theme.accentOnSoft : Theme.inkSecond
        }
    }

    background: Rectangle {
        radius: 6
        color: control.checked ? Theme.accentSoft : control.hovered ? Theme.surfaceHover : "transparent"

        FocusRing {
            inset: 2
            radius: 8
            shown: control.visualFocus
        }
    }
}
