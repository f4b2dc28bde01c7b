import QtQuick
import QtQuick.Templates as T

// The entries of a menu the application draws, as the menu's content item: its items in a list
// that follows the menu's current entry. On a menu just opened, Up goes to the last entry that
// can be chosen (Down, as always, to the first).
ListView {
    id: entries

    required property T.Menu owner

    implicitHeight: contentHeight
    model: owner.contentModel
    clip: true
    currentIndex: owner.currentIndex
    // The menu's keys come here first while no entry has the keyboard.
    focus: true
    Keys.onUpPressed: event => {
        if (entries.owner.currentIndex >= 0) {
            event.accepted = false
            return
        }
        for (let i = entries.owner.count - 1; i >= 0; --i) {
            const entry = entries.owner.itemAt(i) as T.MenuItem
            if (entry && entry.enabled) {
                entries.owner.currentIndex = i
                return
            }
        }
        event.accepted = false
    }
}
