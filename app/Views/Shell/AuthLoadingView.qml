import QtQuick
import Nolari

// The small screen shown while the stored sign-in is being restored.
Rectangle {
    id: view

    color: Theme.bg

    Column {
        anchors.centerIn: parent
        spacing: 12

        AppMark {
            objectName: "appMark"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 26
        }
        Spinner {
            objectName: "spinner"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
