import QtQuick
import Nolari

// "Salvato" with a check mark in the success green, shown for a moment after a save.
Row {
    id: saved

    property bool shown: false

    spacing: 4
    visible: opacity > 0
    opacity: shown ? 1 : 0

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
    }

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark"
        size: 12
        color: Theme.success
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Salvato"
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.success
    }
}
