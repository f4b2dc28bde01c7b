import QtQuick
import Nolari

// A permission's state as a symbol and a word in one colour: "Concesso", "Negato" or
// "Da concedere". No background.
Row {
    id: pill

    // A PermissionStatus value.
    property int status: PermissionStatus.NotDetermined
    readonly property color tone: Theme[DesignRules.statusTone(status)]

    spacing: 5

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: DesignRules.statusSymbol(pill.status)
        size: 11
        color: pill.tone
    }
    Text {
        objectName: "statusText"
        anchors.verticalCenter: parent.verticalCenter
        text: DesignRules.statusText(pill.status)
        textFormat: Text.PlainText
        font: Theme.font(11, Font.Medium)
        color: pill.tone
    }
}
