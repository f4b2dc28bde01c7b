import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// A borderless sidebar button ("Nuova cartella", "Collega il calendario"): a symbol and a text
// in one colour, left-aligned.
T.AbstractButton {
    id: button

    property string iconName
    property real iconSize: 12
    property color tint: Theme.inkSecond

    implicitWidth: leftPadding + rightPadding + implicitContentWidth
    implicitHeight: topPadding + bottomPadding + implicitContentHeight
    leftPadding: 16
    rightPadding: 16
    focusPolicy: Qt.TabFocus
    opacity: pressed ? 0.7 : 1
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // Inside the button's sides (the sections' scroller clips what lies outside), a little
    // above and below it, clear of its text.
    FocusRing {
        inset: -2
        anchors.topMargin: -4
        anchors.bottomMargin: -4
        radius: 6
        shown: button.visualFocus
    }

    contentItem: RowLayout {
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: button.iconName
            size: button.iconSize
            color: button.tint
        }
        Text {
            objectName: "label"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: button.text
            textFormat: Text.PlainText
            font: Theme.font(12, Font.Medium)
            color: button.tint
            elide: Text.ElideRight
        }
    }
}
