import QtQuick
import QtQuick.Templates as T
import Nolari

// An in-window alert or confirmation: a title, an optional message and a row of buttons at the
// trailing edge. Its texts are plain text. Escape and a click outside close it (`closed`).
T.Popup {
    id: dialog

    property string title
    property string message
    default property alias buttons: buttonRow.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 48)
    modal: true
    dim: true
    focus: true
    padding: 24
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle {
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.2)
    }

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    implicitHeight: content.implicitHeight + topPadding + bottomPadding

    Column {
        id: content
        width: dialog.availableWidth
        spacing: 12

        Text {
            objectName: "title"
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(15, Font.DemiBold)
            color: Theme.ink
        }
        Text {
            objectName: "message"
            width: parent.width
            visible: dialog.message !== ""
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(13)
            lineHeight: 1.15
            color: Theme.inkSecond
        }
        Item {
            width: parent.width
            height: 4
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            spacing: 8
        }
    }
}
