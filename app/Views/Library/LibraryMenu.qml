import QtQuick
import QtQuick.Templates as T
import Nolari

// The library's menus (the template menu, a call's and a folder's context menu): a card of plain
// entries; a submenu opens beside its entry. On a menu just opened Up goes to its last entry
// (MenuEntries).
T.Menu {
    id: menu

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    padding: 4
    margins: 0
    overlap: 4
    cascade: true
    focus: true

    delegate: LibraryMenuItem {}

    contentItem: MenuEntries {
        owner: menu
        implicitWidth: {
            let widest = 160
            for (let i = 0; i < count; ++i) {
                const item = itemAtIndex(i)
                if (item)
                    widest = Math.max(widest, item.implicitWidth)
            }
            return Math.min(widest, 320)
        }
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height
                                   : false
    }

    background: Rectangle {
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    T.Overlay.modal: Item {}
    T.Overlay.modeless: Item {}
}
