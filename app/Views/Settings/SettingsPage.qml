import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// A tab of the settings window that scrolls: its content in a column aligned leading, padded
// 24 px on every side, in a vertical scroll view whose bar stays in sight while the content is
// taller than the page. A `footer` (a tab's save row) stays at the page's bottom under the
// scrolling content, so that the tab's main action is in sight whatever the content's height;
// a line divides it from the content while the content scrolls. A control reached by Tab scrolls
// into sight.
ScrollView {
    id: page

    default property alias content: column.data
    property alias footer: footerColumn.data
    property real columnSpacing: 16
    readonly property bool hasFooter: footerColumn.children.length > 0

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 48
    bottomPadding: hasFooter ? footerBar.height : 0
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: page.columnSpacing
    }

    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const focused = page.Window.activeFocusItem
            const flick = page.contentItem
            for (let item = focused; item; item = item.parent) {
                if (item !== column)
                    continue
                const box = focused.mapToItem(column, 0, 0, focused.width, focused.height)
                const top = column.y + box.y - 8
                const bottom = column.y + box.y + box.height + 8
                if (top < flick.contentY)
                    flick.contentY = Math.max(0, top)
                else if (bottom > flick.contentY + flick.height)
                    flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height)
                return
            }
        }
    }

    Rectangle {
        id: footerBar
        objectName: "pageFooter"
        parent: page
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: page.hasFooter ? footerColumn.implicitHeight + 28 : 0
        visible: page.hasFooter
        color: Theme.bg

        Rectangle {
            width: parent.width
            height: 1
            visible: page.contentHeight > page.availableHeight
            color: Theme.border
        }

        ColumnLayout {
            id: footerColumn
            x: 24
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
}
