import QtQuick
import QtQuick.Layouts
import Nolari

// A list of sidebar rows (folders, people or meetings) that the keyboard reaches as one control:
// Tab stops on the list once; Up, Down, Home and End move its current row, which wears the focus
// ring; Space and Return act on the current row as a click, the menu key (or Shift+F10) as a
// right click. Taking the keyboard, the list starts on its selected row, else on its first (see
// SidebarRules); back from a row's menu, on that row. The rows are the list's SidebarRow
// children, in order; a click on a row takes no focus.
ColumnLayout {
    id: list

    property int currentIndex: -1
    // A row's menu was opened from the keyboard: when the keyboard comes back from it (or from
    // what it opened), it is on that row again, not on the selected one.
    property bool keepRowOnReturn: false
    // The rows, in order.
    readonly property var rows: {
        const found = []
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child && child.isSidebarRow === true)
                found.push(child)
        }
        return found
    }
    // The row chosen in the library (a row whose isSelected holds), or -1.
    readonly property int selectedIndex: {
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].isSelected === true)
                return i
        }
        return -1
    }
    // The row the keyboard is on (null for an empty list).
    readonly property Item currentRow: currentIndex >= 0 && currentIndex < rows.length ? rows[currentIndex] : null

    function markCurrent() {
        for (let i = 0; i < rows.length; ++i)
            rows[i].keyboardCurrent = list.activeFocus && i === list.currentIndex
    }

    spacing: 4
    activeFocusOnTab: true
    Accessible.role: Accessible.List

    onActiveFocusChanged: {
        if (activeFocus && !keepRowOnReturn)
            currentIndex = SidebarRules.rowOnEntry(selectedIndex, rows.length)
        if (activeFocus)
            keepRowOnReturn = false
        markCurrent()
    }
    // A row chosen (by the keyboard or a click) becomes the current one.
    onSelectedIndexChanged: if (selectedIndex >= 0) currentIndex = selectedIndex
    onRowsChanged: {
        if (currentIndex >= rows.length)
            currentIndex = rows.length - 1
        markCurrent()
    }
    onCurrentIndexChanged: markCurrent()

    Keys.onPressed: event => {
        const next = SidebarRules.rowAfterKey(list.currentIndex, list.rows.length, event.key)
        if (next >= 0) {
            list.currentIndex = next
            event.accepted = true
            return
        }
        const row = list.currentRow
        if (!row)
            return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!event.isAutoRepeat || event.key !== Qt.Key_Space)
                row.clicked()
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            event.accepted = true
            list.keepRowOnReturn = true
            row.contextMenuRequested(Qt.point(16, row.height))
        }
    }
}
