import QtQuick
import QtQuick.Templates as T
import Nolari

// An entry of the account menu: a symbol and a caption at 13 px, the whole width clickable;
// `destructive` draws it in the recording red.
T.AbstractButton {
    id: item

    property string iconName
    property bool destructive: false
    readonly property color tint: destructive ? Theme.recording : Theme.ink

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

    background: Item {}
}
