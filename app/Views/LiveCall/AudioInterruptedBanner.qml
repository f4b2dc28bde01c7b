import QtQuick
import Nolari

// A line across the recording window while the call's audio is interrupted (the sound server or
// the device went away): the capture records again by itself as soon as the audio is back, and
// the line goes.
Rectangle {
    id: banner

    required property LiveCallController controller

    visible: controller.audioInterrupted
    implicitHeight: row.implicitHeight + 16
    color: Theme.recordingSoft
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "exclamationmark.triangle.fill"
            size: 13
            color: Theme.recording
        }
        Text {
            id: message
            objectName: "live.audioInterrupted.text"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 13 - row.spacing
            text: "Audio interrotto: la registrazione riprende da sola appena l'audio torna disponibile."
            textFormat: Text.PlainText
            font: Theme.font(12, Font.Medium)
            color: Theme.recordingOnSoft
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }
}
