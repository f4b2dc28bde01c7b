import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// "Nuova call": a filled capsule whose main part starts a recording with the default template,
// and whose chevron part opens the menu of the note templates, in their order, each named as
// stored. Each part reached by Tab shows the focus ring around itself, set off from the accent
// by the sidebar's panel on both sides of it (also where it crosses the other part).
Item {
    id: newCall

    // Gives the note templates in menu order, as [{id, name}]; read each time the menu opens.
    property var loadTemplates: function() { return [] }

    signal startRequested()
    signal templateChosen(string templateId)

    readonly property bool hovering: main.hovered || chevron.hovered
    readonly property alias menu: templateMenu

    implicitWidth: main.implicitWidth + chevron.implicitWidth
    implicitHeight: main.implicitHeight

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: height / 2
        color: main.pressed || chevron.pressed || templateMenu.opened || newCall.hovering ? Theme.accentHover
                                                                                          : Theme.accent

        Behavior on color {
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }
    }

    T.AbstractButton {
        id: main
        objectName: "sidebar.newCall.start"
        anchors.left: parent.left
        anchors.right: chevron.left
        height: parent.height
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        implicitWidth: leftPadding + rightPadding + label.implicitWidth
        implicitHeight: topPadding + bottomPadding + label.implicitHeight
        topPadding: 10
        bottomPadding: 10
        leftPadding: 24
        rightPadding: 8
        text: "Nuova call"
        Accessible.name: text
        Keys.onReturnPressed: newCall.startRequested()
        Keys.onEnterPressed: newCall.startRequested()
        onClicked: newCall.startRequested()

        FocusRing {
            inset: 4
            radius: height / 2
            backdrop: Theme.panel
            shown: main.visualFocus
        }
    }

    // The label, centred on the main part.
    RowLayout {
        id: label
        anchors.horizontalCenter: main.horizontalCenter
        anchors.verticalCenter: main.verticalCenter
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "mic.fill"
            size: 12
            color: Theme.onAccent
        }
        Text {
            objectName: "label"
            Layout.alignment: Qt.AlignVCenter
            text: "Nuova call"
            textFormat: Text.PlainText
            font: Theme.font(13, Font.DemiBold)
            color: Theme.onAccent
        }
    }

    T.AbstractButton {
        id: chevron
        objectName: "sidebar.newCall.menu"
        anchors.right: parent.right
        height: parent.height
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        implicitWidth: 32
        Accessible.name: "Modelli di nota"
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: templateMenu.opened ? templateMenu.close() : templateMenu.openBelow()

        FocusRing {
            inset: 4
            radius: height / 2
            backdrop: Theme.panel
            shown: chevron.visualFocus
        }

        contentItem: Item {
            Rectangle {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: parent.height - 16
                color: Theme.onAccent
                opacity: 0.35
            }
            Icon {
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: -2
                name: "chevron.down"
                size: 12
                color: Theme.onAccent
            }
        }
    }

    LibraryMenu {
        id: templateMenu
        objectName: "sidebar.newCall.templates"

        function openBelow() {
            while (count > 0)
                takeItem(0).destroy()
            for (const entry of newCall.loadTemplates())
                addItem(templateEntry.createObject(contentItem, {
                    templateId: entry.id,
                    text: entry.name,
                    objectName: "template." + entry.id
                }))
            popup(newCall, 0, newCall.height + 4)
        }
    }

    // Qt 6.4's linter cannot see this file's ids from an inline component.
    // qmllint disable unqualified
    Component {
        id: templateEntry

        LibraryMenuItem {
            property string templateId
            onTriggered: newCall.templateChosen(templateId)
        }
    }
    // qmllint enable unqualified
}
