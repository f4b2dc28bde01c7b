import QtQuick
import Nolari

// Stands where the library goes until it is built.
Rectangle {
    objectName: "libraryScreen"
    color: Theme.bg

    WindowMinSize {
        minimumWidth: 860
        minimumHeight: 560
    }

    Column {
        anchors.centerIn: parent
        spacing: 12

        AppMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 26
        }
        Text {
            objectName: "libraryTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Libreria"
            textFormat: Text.PlainText
            font: Theme.nolariTitle
            color: Theme.ink
        }
    }
}
