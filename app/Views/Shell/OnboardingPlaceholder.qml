import QtQuick
import Nolari

// Stands where the first-run flow goes until it is built.
Rectangle {
    objectName: "onboardingScreen"
    color: Theme.bg

    Column {
        anchors.centerIn: parent
        spacing: 12

        AppMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 26
        }
        Text {
            objectName: "onboardingTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Benvenuto in Nolari"
            textFormat: Text.PlainText
            font: Theme.roundedFont(26, Font.Bold)
            color: Theme.ink
        }
    }
}
