import QtQuick
import Nolari

// A user's picture in a circle with a 1 px border inside its outline; the initials of
// `displayName` on the pale accent show until the picture at `source` has loaded, and stay when
// it cannot be loaded.
Item {
    id: avatar

    property string displayName
    property url source
    property real size: 26
    // The QNetworkAccessManager the picture loads through; the QML engine's when null.
    property QtObject networkManager: null

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "initialsFill"
        anchors.fill: parent
        radius: width / 2
        color: Theme.accentSoft
        visible: picture.status !== RoundImage.Ready

        Text {
            objectName: "initials"
            anchors.centerIn: parent
            text: DesignRules.initials(avatar.displayName)
            textFormat: Text.PlainText
            font: Theme.font(10, Font.Bold)
            color: Theme.accentOnSoft
        }
    }
    RoundImage {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: avatar.source
        networkManager: avatar.networkManager
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
