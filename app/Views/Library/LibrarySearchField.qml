import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The sidebar's search field: a magnifier and a plain one-line field with "Cerca nelle call…" on
// a rounded card; no clear button. Every edit is handed on as it happens. Down and Return ask to
// go on to the results; Escape empties the field (an empty one lets it pass).
Rectangle {
    id: searchField

    property string text
    signal edited(string text)
    signal toResults()

    readonly property alias input: input

    implicitHeight: line.implicitHeight + 14
    radius: 8
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    // A text field shows its focus however it got it: the caret goes there.
    FocusRing {
        radius: 10
        inset: 2
        shown: input.activeFocus
    }

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "magnifyingglass"
            size: 12
            color: Theme.inkThird
        }
        T.TextField {
            id: input
            objectName: "sidebar.search"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            padding: 0
            implicitWidth: contentWidth + leftPadding + rightPadding
            implicitHeight: contentHeight + topPadding + bottomPadding
            text: searchField.text
            font: Theme.font(13)
            color: Theme.ink
            selectionColor: Theme.accentSoft
            selectedTextColor: Theme.ink
            selectByMouse: true
            Accessible.name: "Cerca nelle call…"
            onTextEdited: searchField.edited(text)
            Keys.onDownPressed: searchField.toResults()
            Keys.onReturnPressed: searchField.toResults()
            Keys.onEnterPressed: searchField.toResults()
            Keys.onEscapePressed: event => {
                if (input.text === "" && input.preeditText === "") {
                    event.accepted = false
                    return
                }
                input.clear()
                searchField.edited("")
            }

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text === "" && input.preeditText === ""
                text: "Cerca nelle call…"
                textFormat: Text.PlainText
                font: input.font
                color: Theme.inkThird
                elide: Text.ElideRight
            }
        }
    }
}
