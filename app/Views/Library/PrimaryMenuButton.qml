import QtQuick
import QtQuick.Templates as T
import Nolari

// The library window's primary menu, beside "Nuova call": the application's commands with the
// keys that give them from every window ("Nuova call" Ctrl+N, "Impostazioni…" Ctrl+,, "Guida di
// Nolari" F1, "Esci da Nolari" Ctrl+Q). The menu only reports the choice.
T.AbstractButton {
    id: button

    readonly property bool hovering: hoverHandler.hovered
    readonly property alias menu: commands

    signal newCall()
    signal openSettings()
    signal openHelp()
    signal quit()

    implicitWidth: 34
    implicitHeight: 34
    focusPolicy: Qt.TabFocus
    Accessible.name: "Menu principale"
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: commands.opened ? commands.close() : commands.popup(button, 0, button.height + 4)

    HoverHandler { id: hoverHandler }

    NolariToolTip {
        objectName: "library.primaryMenu.toolTip"
        visible: button.hovering && !commands.visible
        text: button.Accessible.name
    }

    background: Rectangle {
        radius: height / 2
        color: button.hovering || button.pressed || commands.opened ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: Theme.border

        Behavior on color {
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }

        FocusRing {
            radius: height / 2
            shown: button.visualFocus
        }
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: "line.3.horizontal"
            size: 16
            color: Theme.ink
        }
    }

    LibraryMenu {
        id: commands
        objectName: "library.commands"

        LibraryMenuItem {
            objectName: "command.newCall"
            text: "Nuova call"
            shortcutText: "Ctrl+N"
            onTriggered: button.newCall()
        }
        LibraryMenuItem {
            objectName: "command.settings"
            text: "Impostazioni…"
            shortcutText: "Ctrl+,"
            onTriggered: button.openSettings()
        }
        LibraryMenuItem {
            objectName: "command.help"
            text: "Guida di Nolari"
            shortcutText: "F1"
            onTriggered: button.openHelp()
        }
        LibraryMenuSeparator {}
        LibraryMenuItem {
            objectName: "command.quit"
            text: "Esci da Nolari"
            shortcutText: "Ctrl+Q"
            onTriggered: button.quit()
        }
    }
}
