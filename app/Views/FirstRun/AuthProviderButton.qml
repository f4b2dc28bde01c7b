import QtQuick
import QtQuick.Templates as T
import Nolari

// A sign-in button of the first-run card, as wide as the card: "Continua con Apple" filled in
// ink, "Continua con Google" on the surface with a border. While its sign-in runs a spinner
// takes the place of its symbol; `dimmed` is the opacity the card gives it.
T.AbstractButton {
    id: control

    // "apple" or "google".
    property string kind: "apple"
    property bool busy: false
    readonly property bool apple: kind === "apple"
    readonly property color foreground: apple ? Theme.bg : Theme.ink

    text: apple ? "Continua con Apple" : "Continua con Google"
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: 11
    bottomPadding: 11
    leftPadding: 16
    rightPadding: 16
    font: Theme.font(14, Font.DemiBold)
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: 8

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16

                Spinner {
                    objectName: "spinner"
                    anchors.centerIn: parent
                    visible: control.busy
                    size: 15
                    color: control.foreground
                }
                Icon {
                    objectName: "appleLogo"
                    anchors.centerIn: parent
                    visible: !control.busy && control.apple
                    name: "apple.logo"
                    size: 15
                    color: control.foreground
                }
                Text {
                    objectName: "googleMark"
                    anchors.centerIn: parent
                    visible: !control.busy && !control.apple
                    text: "G"
                    textFormat: Text.PlainText
                    font: Theme.font(15, Font.Bold)
                    color: control.foreground
                }
            }
            Text {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.foreground
            }
        }
    }

    background: Rectangle {
        radius: 8
        color: control.apple ? Theme.ink : Theme.surface

        Rectangle {
            x: -0.5
            y: -0.5
            width: parent.width + 1
            height: parent.height + 1
            radius: 8.5
            color: "transparent"
            border.width: 1
            border.color: control.apple ? "transparent" : Theme.border
        }

        FocusRing {
            radius: 11
            shown: control.visualFocus
        }
    }
}
