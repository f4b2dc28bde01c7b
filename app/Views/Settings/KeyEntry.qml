import QtQuick
import QtQuick.Layouts
import Nolari

// A key of the keys tab: its title (12 px semibold) with an "Ottieni la chiave ↗" link to where
// keys are made, over a masked field. The field starts empty: a stored key is never shown.
ColumnLayout {
    id: entry

    property string title
    property url link
    property alias placeholder: field.placeholderText
    property alias text: field.text

    signal textEdited(string text)

    spacing: 4

    RowLayout {
        Layout.fillWidth: true

        Text {
            objectName: "title"
            text: entry.title
            textFormat: Text.PlainText
            font: Theme.font(12, Font.DemiBold)
            color: Theme.inkSecond
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "link"
            text: "Ottieni la chiave ↗"
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.accent
            Accessible.role: Accessible.Link
            Accessible.name: text

            activeFocusOnTab: true
            Keys.onReturnPressed: UrlOpener.open(entry.link)
            Keys.onEnterPressed: UrlOpener.open(entry.link)
            Keys.onSpacePressed: UrlOpener.open(entry.link)

            FocusRing {
                radius: 4
                shown: parent.activeFocus
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: UrlOpener.open(entry.link) }
        }
    }
    NolariFieldStyle {
        id: field
        objectName: "field"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        onTextEdited: entry.textEdited(text)
    }
}
