import QtQuick
import Nolari

// The label of the buttons: an optional symbol and one line of text. With `elide` the text is
// cut at the end when the item is narrower than it; without, it always shows whole.
Item {
    id: buttonLabel

    property string text
    property string iconName
    property font font
    property color color
    property real iconSize: 14
    property real spacing: 6
    property bool elide: false
    // Qt.AlignHCenter or Qt.AlignLeft.
    property int alignment: Qt.AlignHCenter

    implicitWidth: (glyph.visible ? glyph.implicitWidth + spacing : 0) + label.implicitWidth
    implicitHeight: Math.max(glyph.visible ? glyph.implicitHeight : 0, label.implicitHeight)

    Row {
        x: buttonLabel.alignment === Qt.AlignLeft ? 0 : Math.round((buttonLabel.width - width) / 2)
        anchors.verticalCenter: parent.verticalCenter
        spacing: buttonLabel.spacing

        Icon {
            id: glyph
            anchors.verticalCenter: parent.verticalCenter
            visible: buttonLabel.iconName !== ""
            name: buttonLabel.iconName
            size: buttonLabel.iconSize
            color: buttonLabel.color
        }
        Text {
            id: label
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: buttonLabel.elide
                   ? Math.min(implicitWidth, buttonLabel.width - (glyph.visible ? glyph.width + buttonLabel.spacing : 0))
                   : implicitWidth
            text: buttonLabel.text
            textFormat: Text.PlainText
            font: buttonLabel.font
            color: buttonLabel.color
            elide: buttonLabel.elide ? Text.ElideRight : Text.ElideNone
            maximumLineCount: 1
        }
    }
}
