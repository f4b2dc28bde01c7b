import QtQuick
import QtQuick.Window
import Nolari

// The one settings window; the shell creates it on first use and shows the same one again.
Window {
    id: window

    objectName: "settingsWindow"
    title: "Impostazioni"
    width: 640
    height: 480
    color: Theme.bg

    Text {
        objectName: "settingsTitle"
        anchors.centerIn: parent
        text: "Impostazioni"
        textFormat: Text.PlainText
        font: Theme.nolariTitle
        color: Theme.ink
    }
}
