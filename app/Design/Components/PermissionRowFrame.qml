import QtQuick
import QtQuick.Layouts
import Nolari

// The look shared by the permission rows: symbol, title over subtitle, then an optional status
// pill and an optional button, on a card of radius 12 with 12 px of padding. The pill stands at
// the end of the title's line, so that a short subtitle keeps its line beside the button in the
// width of the settings window and of the first-run card; a longer one wraps rather than push the
// button out of the card.
Panel {
    id: frame

    property string iconName
    property string title
    property string subtitle
    // A PermissionStatus value, or -1 for no pill.
    property int pillStatus: -1
    // The button's caption; no button when empty.
    property string buttonText

    signal buttonClicked()

    radius: 12
    padding: 12

    RowLayout {
        anchors.fill: parent
        spacing: 12

        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: symbol.implicitHeight
            Layout.alignment: Qt.AlignVCenter

            Icon {
                id: symbol
                anchors.centerIn: parent
                name: frame.iconName
                size: 15
                color: Theme.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: frame.title
                    textFormat: Text.PlainText
                    font: Theme.font(13, Font.DemiBold)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
                StatusPill {
                    objectName: "statusPill"
                    Layout.alignment: Qt.AlignVCenter
                    visible: frame.pillStatus >= 0
                    status: Math.max(frame.pillStatus, 0)
                }
            }
            Text {
                objectName: "subtitle"
                Layout.fillWidth: true
                Layout.minimumWidth: Math.min(implicitWidth, 180)
                text: frame.subtitle
                textFormat: Text.PlainText
                font: Theme.font(11)
                color: Theme.inkThird
                wrapMode: Text.Wrap
            }
        }

        SecondaryButton {
            objectName: "actionButton"
            Layout.alignment: Qt.AlignVCenter
            visible: frame.buttonText !== ""
            text: frame.buttonText
            onClicked: frame.buttonClicked()
        }
    }
}
