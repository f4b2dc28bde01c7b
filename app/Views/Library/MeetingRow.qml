import QtQuick
import QtQuick.Layouts
import Nolari

// A row of the upcoming meetings: the video symbol when the meeting has a join link, else the
// calendar; the title over "adesso" (the current meeting) or its start time; and the record
// symbol, shown while hovered or current and otherwise invisible in its place. A click records
// the meeting; it never opens the link.
SidebarRow {
    id: meetingRow

    property string title
    property date start
    property bool hasJoinURL: false
    property bool isNow: false

    topPadding: 6
    bottomPadding: 6
    rowStyle: SidebarRules.meetingRowStyle(hasJoinURL, isNow, hovering)
    Accessible.name: title

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        spacing: 1

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: meetingRow.title
            textFormat: Text.PlainText
            font: Theme.font(12.5, Font.Medium)
            color: Theme.ink
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "when"
            Layout.fillWidth: true
            text: meetingRow.isNow ? "adesso" : Theme.nolariTime(meetingRow.start)
            textFormat: Text.PlainText
            font: Theme.font(10.5, meetingRow.isNow ? Font.DemiBold : Font.Normal)
            color: meetingRow.isNow ? Theme.accentOnSoft : Theme.inkThird
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Item { Layout.minimumWidth: 4 }
    Icon {
        objectName: "record"
        Layout.alignment: Qt.AlignVCenter
        name: "mic.circle.fill"
        size: 16
        color: Theme.accent
        opacity: meetingRow.rowStyle.trailingOpacity
    }

    NolariToolTip {
        parent: meetingRow
        visible: meetingRow.hovering
        text: "Registra questa call"
    }
}
