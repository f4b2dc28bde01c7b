import QtQuick
import QtQuick.Layouts
import Nolari

// The content of one entry of the call list: the title on one line over the start date and time.
// Selection, drag and menu belong to the list.
ColumnLayout {
    id: callRow

    property string title
    property date startedAt

    spacing: 2

    Text {
        objectName: "title"
        Layout.fillWidth: true
        Layout.topMargin: 3
        text: callRow.title
        textFormat: Text.PlainText
        font: Theme.font(13, Font.Medium)
        color: Theme.ink
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        objectName: "date"
        Layout.fillWidth: true
        Layout.bottomMargin: 3
        text: Theme.nolariShort(callRow.startedAt)
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: Theme.inkThird
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
