import QtQuick
import QtQuick.Templates as T
import Nolari

// One line of the notes (see MarkdownNotes). Its text is rich text built only from escaped
// Markdown runs (NoteRowsModel.richText); nothing of the data can become markup.
Item {
    id: row

    required property int index
    required property int kind
    required property int level
    required property bool checked
    required property string marker
    required property string richText
    required property string label
    property bool readOnly: true

    signal toggled(int lineIndex)

    readonly property real bodySize: 13
    readonly property real headingSize: level === 1 ? 19 : level === 2 ? 16 : 14
    // Headings have room above them: 8, 12 and 8 px for levels 1, 2 and 3.
    readonly property real headingSpace: level === 2 ? 12 : 8
    readonly property bool isHeading: kind === NoteRowsModel.Heading
    readonly property bool isCheckbox: kind === NoteRowsModel.Checkbox
    readonly property bool hasLead: isCheckbox || kind === NoteRowsModel.Bullet || kind === NoteRowsModel.Numbered
    readonly property real leadWidth: isCheckbox ? bodySize : kind === NoteRowsModel.Bullet ? 5
                                      : kind === NoteRowsModel.Numbered ? markerText.implicitWidth : 0

    objectName: "markdown.row." + index
    implicitHeight: kind === NoteRowsModel.Blank ? 4 : textItem.y + textItem.height

    FontMetrics {
        id: bodyMetrics
        font: Theme.font(row.bodySize)
    }

    // The text of every kind but the blank line.
    TextEdit {
        id: textItem
        objectName: "markdown.text." + row.index
        visible: row.kind !== NoteRowsModel.Blank
        x: row.hasLead ? row.leadWidth + 8 : 0
        y: row.isHeading ? row.headingSpace : 0
        width: row.width - x
        readOnly: true
        selectByMouse: !row.isCheckbox
        textFormat: TextEdit.RichText
        wrapMode: TextEdit.Wrap
        text: row.richText
        font: row.isHeading ? Theme.font(row.headingSize, row.level === 3 ? Font.DemiBold : Font.Bold)
                            : Theme.font(row.bodySize)
        color: row.isCheckbox && row.checked ? Theme.inkThird : Theme.ink
        selectionColor: Theme.accentSoft
        selectedTextColor: Theme.ink
        activeFocusOnPress: !row.isCheckbox
    }

    // Bullet: a dot whose bottom sits 3 px above the first baseline.
    Rectangle {
        visible: row.kind === NoteRowsModel.Bullet
        width: 5
        height: 5
        radius: 2.5
        color: Theme.inkThird
        y: textItem.y + textItem.baselineOffset - 3 - height
    }

    // Numbered item: the number as written, its digits all of one width so that the texts of
    // "1." and "2." start together.
    FontMetrics {
        id: markerMetrics
        font: Theme.font(row.bodySize, Font.DemiBold)
    }
    MonoDigitsText {
        id: markerText
        visible: row.kind === NoteRowsModel.Numbered
        text: row.marker
        font: markerMetrics.font
        color: Theme.inkThird
        baselineOffset: markerMetrics.ascent
        anchors.baseline: textItem.baseline
    }

    // Tick box: the whole row is one flat button.
    T.AbstractButton {
        id: box
        objectName: "markdown.check." + row.index
        visible: row.isCheckbox
        enabled: !row.readOnly
        width: row.isCheckbox ? row.width : 0
        height: row.height
        implicitWidth: glyph.width
        checkable: false
        checked: row.checked
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.CheckBox
        Accessible.name: row.label
        Accessible.description: row.checked ? "Completato" : "Da fare"
        Accessible.checkable: true
        Accessible.checked: row.checked
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: row.toggled(row.index)

        FocusRing {
            anchors.fill: glyph
            inset: 2
            radius: 4
            shown: box.visualFocus
        }

        Icon {
            id: glyph
            name: row.checked ? "checkmark.square.fill" : "square"
            size: row.bodySize
            color: Theme.accent
            // Centred on the first line of the label.
            y: textItem.y + (bodyMetrics.lineSpacing - height) / 2
        }
    }
}
