import QtQuick
import QtQuick.Layouts
import Nolari

// One line of the recording window's notices: a spinner while something is being restored, or
// a warning mark when it has stopped for good; the speaker's chip when the line is about one
// speaker; then the text.
RowLayout {
    id: row

    property string text
    // Empty when the line is about the whole call.
    property string speakerLabel
    property bool isMe: false
    // Stopped for good (a warning) rather than being restored (a spinner).
    property bool alert: false

    spacing: 8

    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 14
        implicitHeight: Math.max(14, metrics.height)

        Spinner {
            anchors.centerIn: parent
            visible: !row.alert
            size: 12
        }
        Icon {
            anchors.centerIn: parent
            visible: row.alert
            name: "exclamationmark.triangle.fill"
            size: 13
            color: Theme.recording
        }
    }
    SpeakerChip {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (metrics.height - implicitHeight) / 2)
        visible: row.speakerLabel.length > 0
        label: row.speakerLabel
        isMe: row.isMe
    }
    Text {
        id: caption
        objectName: "text"
        Layout.fillWidth: true
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.font(12, row.alert ? Font.Medium : Font.Normal)
        color: row.alert ? Theme.ink : Theme.inkSecond
    }
    FontMetrics {
        id: metrics
        font: caption.font
    }
}
