import QtQuick
import Nolari

// The speaker label of a transcript line, in upper case on a capsule; `isMe` picks the user's
// accent colours.
Rectangle {
    id: chip

    property string label
    property bool isMe: false

    implicitWidth: caption.implicitWidth + 14
    implicitHeight: caption.implicitHeight + 4
    radius: height / 2
    color: isMe ? Theme.accentSoft : Theme.panel

    Text {
        id: caption
        objectName: "caption"
        anchors.centerIn: parent
        text: chip.label.toUpperCase()
        textFormat: Text.PlainText
        font: Theme.font(10, Font.Bold, 0.4)
        color: chip.isMe ? Theme.accentOnSoft : Theme.inkSecond
    }
}
