import QtQuick
import QtQuick.Layouts
import Nolari

// What the main window shows when the application cannot start (the local database cannot be
// opened): a symbol, the title and the error, centred; no action.
Rectangle {
    id: view

    required property string message

    color: Theme.bg

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, view.width - 64)
        spacing: 16

        Icon {
            objectName: "symbol"
            Layout.alignment: Qt.AlignHCenter
            name: "externaldrive.badge.exclamationmark"
            size: 34
            color: Theme.recording
        }
        Text {
            objectName: "title"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: view.width - 64
            text: "Nolari non può avviarsi"
            textFormat: Text.PlainText
            font: Theme.font(18, Font.DemiBold)
            color: Theme.ink
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "message"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(340, view.width - 64)
            text: view.message
            textFormat: Text.PlainText
            font: Theme.font(13)
            color: Theme.inkSecond
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
