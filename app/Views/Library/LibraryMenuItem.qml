import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// An entry of a library menu: its text exactly as given (names from data included), on one line;
// `destructive` draws it in the recording red. An entry that opens a submenu shows a chevron.
// The entry the keyboard or the pointer is on is filled with the highlight, its text and marks
// drawn on it.
T.MenuItem {
    id: item

    property bool destructive: false
    // The key that gives the same command, shown at the entry's end; none when empty.
    property string shortcutText: ""

    implicitWidth: leftPadding + rightPadding + implicitContentWidth
    implicitHeight: topPadding + bottomPadding + implicitContentHeight
    width: ListView.view ? ListView.view.width : implicitWidth
    topPadding: 5
    bottomPadding: 5
    leftPadding: 10
    rightPadding: 10
    Accessible.name: text

    readonly property bool lit: item.highlighted || item.hovered

    contentItem: RowLayout {
        spacing: 12

        Text {
            objectName: "label"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: item.text
            textFormat: Text.PlainText
            font: Theme.font(13)
            color: !item.enabled ? Theme.inkThird
                                 : item.lit ? Theme.onHighlight : item.destructive ? Theme.recording : Theme.ink
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "shortcut"
            Layout.alignment: Qt.AlignVCenter
            visible: item.shortcutText !== ""
            text: item.shortcutText
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: item.lit ? Theme.onHighlight : Theme.inkThird
        }
        Icon {
            Layout.alignment: Qt.AlignVCenter
            visible: !!item.subMenu
            name: "chevron.right"
            size: 10
            color: item.lit ? Theme.onHighlight : Theme.inkThird
        }
    }

    background: Rectangle {
        radius: 5
        color: item.lit ? Theme.highlight : "transparent"
    }
}
