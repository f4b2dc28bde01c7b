import QtQuick
import QtQuick.Templates as T
import Nolari

// The small round button that hides the sidebar and shows it again.
T.AbstractButton {
    id: toggle

    property bool shown: true
    readonly property bool hovering: hoverHandler.hovered

    implicitWidth: 28
    implicitHeight: 28
    focusPolicy: Qt.NoFocus
    Accessible.name: shown ? "Nascondi la barra laterale" : "Mostra la barra laterale"

    HoverHandler { id: hoverHandler }

    background: Rectangle {
        radius: width / 2
        color: toggle.hovering ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: Theme.border
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: "sidebar.left"
            size: 14
            color: Theme.inkSecond
        }
    }
}
