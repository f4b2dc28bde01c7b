import QtQuick
import QtQuick.Layouts
import Nolari

// A row of the people section: the person symbol (filled while selected), the name on one line
// and the number of calls in a capsule.
SidebarRow {
    id: personRow

    property string name
    property int count: 0
    property bool isSelected: false

    rowStyle: SidebarRules.personRowStyle(isSelected, hovering)
    Accessible.name: name

    Text {
        objectName: "name"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: personRow.name
        textFormat: Text.PlainText
        font: Theme.font(12.5, personRow.rowStyle.semibold ? Font.DemiBold : Font.Medium)
        color: personRow.themeColor(personRow.rowStyle.textColor)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Item { Layout.minimumWidth: 4 }
    Rectangle {
        objectName: "badge"
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: badgeText.implicitWidth + 12
        implicitHeight: badgeText.implicitHeight + 2
        radius: height / 2
        color: Theme.surface

        Text {
            id: badgeText
            objectName: "count"
            anchors.centerIn: parent
            text: SidebarRules.countBadgeText(personRow.count)
            textFormat: Text.PlainText
            font: Theme.font(10.5, Font.Medium)
            color: Theme.inkThird
        }
    }
}
