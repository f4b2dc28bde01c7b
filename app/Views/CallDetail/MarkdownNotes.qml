import QtQuick
import Nolari

// Notes (Markdown) drawn line by line: headings, tick boxes, bullets, numbered items and
// paragraphs, each with its inline styles; links are plain text and images their description.
// The view never changes the text. Without `readOnly` a click on a tick box reports the index of
// its line (in the text split at every line feed) through `toggled`; the owner changes the text.
Item {
    id: notes

    property string text
    property bool readOnly: true

    signal toggled(int lineIndex)

    implicitWidth: 560
    implicitHeight: column.implicitHeight

    NoteRowsModel {
        id: rows
        text: notes.text
    }

    Column {
        id: column
        width: Math.min(notes.width, 560)
        spacing: 8

        Repeater {
            model: rows.rows

            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
            // qmllint disable unqualified
            NoteRow {
                width: column.width
                readOnly: notes.readOnly
                onToggled: lineIndex => notes.toggled(lineIndex)
            }
            // qmllint enable unqualified
        }
    }
}
