import QtQuick
import Nolari

// The logo followed by the product name in the rounded typeface; `size` is the text size and
// the logo is 1.05 times as large.
Row {
    id: mark

    property real size: 26

    spacing: 8

    LogoMark {
        anchors.verticalCenter: parent.verticalCenter
        size: mark.size * 1.05
    }
    Text {
        objectName: "name"
        anchors.verticalCenter: parent.verticalCenter
        text: "Nolari"
        textFormat: Text.PlainText
        font: Theme.roundedFont(mark.size, Font.Bold)
        color: Theme.ink
    }
}
