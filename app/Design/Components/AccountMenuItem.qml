import QtQuick
import QtQuick.Templates as T
import Nolari

// An entry of the account menu: a symbol and a caption at 13 px, the whole width clickable;
// `destructive` draws it in the recording red. The entry the keyboard or the pointer is on is
// filled with the highlight, its caption drawn on it.
T.AbstractButton {
    id: item

    property string iconName
    property bool destructive: false
    readonly property bool lit: visualFocus || hovered
    readonly property color tint: lit ? Theme.onHighlight : destructive ? Theme.recording : Theme.ink

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: 6
    bottomPadding: 6
    leftPadding: 8
    rightPadding: 8
    spacing: 6
    font: Theme.font(13)
    Accessible.name: text

    contentItem: ButtonLabel {
        text: item.text
        iconName: item.iconName
        font: item.font
        color: item.tint
        iconSize: 13
        spacing: item.spacing
        alignment: Qt.AlignLeft
    }

    background: Rectangle {
        radius: 5
        color: item.lit ? Theme.highlight : "transparent"
    }
}
