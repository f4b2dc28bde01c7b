import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// Shown while the user completes the sign-in in the browser; "Annulla" gives up waiting.
Window {
    id: dialog
    objectName: "signInWaitingDialog"
    title: "Accesso"
    width: 360
    height: 132
    minimumWidth: 360
    minimumHeight: 132
    maximumWidth: 360
    maximumHeight: 132
    color: Theme.panel
    flags: Qt.Dialog

    signal cancelRequested()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        Text {
            objectName: "signInWaitingText"
            Layout.fillWidth: true
            text: "Completa l'accesso nel browser…"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.ink
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        Item { Layout.fillHeight: true }

        Button {
            id: cancelButton
            objectName: "signInCancelButton"
            Layout.alignment: Qt.AlignRight
            text: "Annulla"
            hoverEnabled: true
            onClicked: dialog.cancelRequested()

            contentItem: Text {
                text: cancelButton.text
                textFormat: Text.PlainText
                color: Theme.ink
                font.family: Theme.fontFamily
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 88
                implicitHeight: 30
                radius: height / 2
                color: cancelButton.hovered || cancelButton.pressed ? Theme.surfaceHover : Theme.surface
                border.color: Theme.borderStrong
                border.width: 1
            }
        }
    }
}
