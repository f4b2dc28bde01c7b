import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// A tab of the settings window that scrolls: its content in a column aligned leading, padded
// 24 px on every side, in a vertical scroll view whose bar stays in sight while the content is
// taller than the page. A `footer` (a tab's save row) stays at the page's bottom under the
// scrolling content, so that the tab's main action is in sight whatever the content's height;
// a line divides it from the content while the content scrolls.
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
