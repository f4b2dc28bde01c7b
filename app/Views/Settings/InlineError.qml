import QtQuick
import QtQuick.Layouts
import Nolari

// An error in words under the control it concerns: the symbol and the text at 12 px in the
// recording red, wrapping onto as many lines as it needs. It fades in and out with `shown`.
RowLayout {
    id: inlineError

    property string text
    property bool shown: text !== ""

    spacing: 6
    visible: opacity > 0
    opacity: shown ? 1 : 0

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
    }

    Icon {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        name: "exclamationmark.circle.fill"
        size: 12
        color: Theme.recording
    }
    Text {
        objectName: "errorText"
        Layout.fillWidth: true
        text: inlineError.text
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.recording
        wrapMode: Text.Wrap
    }
}
