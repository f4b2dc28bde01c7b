import QtQuick
import QtQuick.Layouts
import Nolari

// A row of the folders section: the folder symbol (filled while selected), the name on one line;
// selected or under a drag it lies on the soft accent, and a drag over it draws the accent
// outline. Drops of calls go to `dropHandler` (none: the row takes no drops).
SidebarRow {
    id: folderRow

    property string name
    property bool isSelected: false

    rowStyle: SidebarRules.folderRowStyle(isSelected, hovering, isTargeted)
    Accessible.name: name

    Text {
        objectName: "name"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: folderRow.name
        textFormat: Text.PlainText
        font: Theme.font(12.5, folderRow.rowStyle.semibold ? Font.DemiBold : Font.Medium)
        color: folderRow.themeColor(folderRow.rowStyle.textColor)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Item { Layout.minimumWidth: 4 }
}
