import QtQuick
import QtQuick.Templates as T
import Nolari

// The share menu: what this desktop can do with a text in place of a sharing picker. "E-mail"
// starts a new message with the text as its body; "Copia" puts it on the clipboard. It hangs from
// the right end of the button that opens it and keeps clear of the window's edges.
T.Menu {
    id: menu

    property string mailName
    property string copyName

    signal mail()
    signal copy()

    implicitWidth: 180
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 4
    margins: 8

    function openUnder(button: Item) {
        popup(button, button.width - width, button.height + 4)
    }

    background: Rectangle {
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    contentItem: MenuEntries {
        owner: menu
        interactive: false
    }

    component Entry: T.MenuItem {
        id: entry

        property string symbol
        // The keyboard or the pointer is on it: filled with the highlight.
        readonly property bool lit: entry.highlighted || entry.hovered

        implicitWidth: 172
        implicitHeight: 30
        leftPadding: 8
        rightPadding: 8
        hoverEnabled: true

        background: Rectangle {
            radius: 6
            color: entry.lit ? Theme.highlight : "transparent"
        }
        contentItem: Row {
            spacing: 8

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: entry.symbol
                size: 13
                color: entry.lit ? Theme.onHighlight : Theme.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                textFormat: Text.PlainText
                objectName: "label"
                font: Theme.font(13)
                color: entry.lit ? Theme.onHighlight : Theme.ink
            }
        }
    }

    Entry {
        objectName: menu.mailName
        text: "E-mail"
        symbol: "envelope"
        onTriggered: menu.mail()
    }
    Entry {
        objectName: menu.copyName
        text: "Copia"
        symbol: "doc.on.doc"
        onTriggered: menu.copy()
    }
}
