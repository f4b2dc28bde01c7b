import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nolari

// A labelled secret entry: the title and a help link over a masked field. Every keystroke
// emits textEdited with the whole text; Return does nothing. The link opens `helpURL` through
// UrlOpener.
ColumnLayout {
    id: keyField

    property string title
    property string placeholder
    property string text
    property url helpURL
    property string helpLabel

    // The masked field itself, for the screen that gives it the keyboard.
    readonly property Item field: input

    signal textEdited(string text)

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "title"
            text: keyField.title
            textFormat: Text.PlainText
            font: Theme.font(12, Font.DemiBold)
            color: Theme.inkSecond
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            objectName: "helpLink"
            text: keyField.helpLabel
            textFormat: Text.PlainText
            font: Theme.font(11, Font.Medium)
            color: Theme.accent
            Accessible.role: Accessible.Link
            Accessible.name: keyField.helpLabel

            activeFocusOnTab: true
            Keys.onReturnPressed: UrlOpener.open(keyField.helpURL)
            Keys.onEnterPressed: UrlOpener.open(keyField.helpURL)
            Keys.onSpacePressed: UrlOpener.open(keyField.helpURL)

            FocusRing {
                radius: 4
                shown: parent.activeFocus
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: UrlOpener.open(keyField.helpURL) }
        }
    }

    TextField {
        id: input
        objectName: "field"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "•"
        text: keyField.text
        placeholderText: keyField.placeholder
        placeholderTextColor: Theme.inkThird
        font: Theme.font(13)
        color: Theme.ink
        selectionColor: Theme.accent
        selectedTextColor: Theme.onAccent
        topPadding: 9
        bottomPadding: 9
        leftPadding: 12
        rightPadding: 12
        onTextEdited: keyField.textEdited(text)

        background: Rectangle {
            radius: 8
            color: Theme.bg

            // The 1 px outline centred on the edge.
            Rectangle {
                x: -0.5
                y: -0.5
                width: parent.width + 1
                height: parent.height + 1
                radius: 8.5
                color: "transparent"
                border.width: 1
                border.color: Theme.border
            }

            FocusRing {
                radius: 10
                inset: 2
                shown: input.activeFocus
            }
        }
    }
}
