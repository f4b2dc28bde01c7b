import QtQuick
import Nolari

// The small heading of a pane of the recording window: a symbol and a title in inkSecond, read
// by assistive technology as one element.
Row {
    id: paneTitle

    property string text
    property string iconName

    spacing: 6
    Accessible.role: Accessible.Heading
    Accessible.name: text

    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: paneTitle.iconName
        size: 11
        color: Theme.inkSecond
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: paneTitle.text
        textFormat: Text.PlainText
        font: Theme.font(12, Font.DemiBold)
        color: Theme.inkSecond
        Accessible.ignored: true
    }
}
