import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A tab of the settings window that scrolls: its content in a column aligned leading, padded
// 24 px on every side, in a vertical scroll view whose bar stays in sight while the content is
// taller than the page.
ScrollView {
    id: page

    default property alias content: column.data
    property real columnSpacing: 16

    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 48
    ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ColumnLayout {
        id: column
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: page.columnSpacing
    }
}
