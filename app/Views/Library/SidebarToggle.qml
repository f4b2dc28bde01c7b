import QtQuick
import QtQuick.Templates as T
import Nolari

// The small tab on the sidebar's edge that hides the sidebar and shows it again. Its rounded
// card reaches under the sidebar's edge (cut there); the focus ring goes around what is seen.
T.AbstractButton {
    id: toggle

    property bool shown: true
    readonly property bool hovering: hoverHandler.hovered

    implicitWidth: 14
    implicitHeight: 40
    focusPolicy: Qt.TabFocus
    Accessible.name: shown ? "Nascondi la barra laterale" : "Mostra la barra laterale"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    FocusRing {
        radius: 9
        shown: toggle.visualFocus
    }

    HoverHandler { id: hoverHandler }

    background: Item {
        clip: true

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: -6
            radius: 6
            color: toggle.hovering ? Theme.surfaceHover : Theme.surface
            border.width: 1
            border.color: Theme.border
        }
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: toggle.shown ? "chevron.left" : "chevron.right"
            size: 11
            color: Theme.inkThird
        }
    }
}
