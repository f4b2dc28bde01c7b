import QtQuick
import QtQuick.Controls.Basic
import Nolari

// The one text-field look of the settings window: no bezel, 13 px text in ink, 9 px of padding
// above and below and 12 px at the sides, on the field frame. The colours follow the appearance.
// Set `echoMode: TextInput.Password` for a secret.
TextField {
    id: field

    // The sync section's fields use 8.
    property real verticalPadding: 9

    topPadding: verticalPadding
    bottomPadding: verticalPadding
    leftPadding: 12
    rightPadding: 12
    font: Theme.font(13)
    color: Theme.ink
    placeholderTextColor: Theme.inkThird
    selectionColor: Theme.accent
    selectedTextColor: Theme.onAccent
    passwordCharacter: "•"
    selectByMouse: true

    background: FieldFrame {
        focused: field.activeFocus
    }
}
