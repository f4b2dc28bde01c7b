import QtQuick
import Nolari

// One turn of the chat: the user's questions at the trailing edge on the accent colour, the
// answers at the leading edge on the surface colour with an outline; at least 40 px from the far
// edge. The text is shown exactly as asked or answered, selectable.
Item {
    id: turn

    required property int index
    required property bool isUser
    required property string text
    readonly property bool fromUser: isUser

    objectName: "chat.bubble." + index
    implicitHeight: bubble.height

    Rectangle {
        id: bubble
        objectName: "bubble"
        readonly property real maxWidth: turn.width - 40
        x: turn.fromUser ? turn.width - width : 0
        width: Math.min(maxWidth, body.implicitWidth + 24)
        height: body.height + 16
        radius: 12
        color: turn.fromUser ? Theme.accent : Theme.surface
        border.width: turn.fromUser ? 0 : 1
        border.color: Theme.border

        TextEdit {
            id: body
            objectName: "text"
            x: 12
            y: 8
            width: bubble.width - 24
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: turn.text
            font: Theme.font(13)
            color: turn.fromUser ? Theme.onAccent : Theme.ink
            selectionColor: turn.fromUser ? Theme.accentHover : Theme.accentSoft
            selectedTextColor: turn.fromUser ? Theme.onAccent : Theme.ink

            TextLineSpacing {
                document: body.textDocument
                extra: 2
            }
        }
    }
}
