import QtQuick
import QtQuick.Templates as T
import Nolari

// The calls of the current scope or search, newest first. A click shows a call, a right click
// opens its menu, the arrow keys move the selection, and a row dragged elsewhere carries the
// call's identifier as plain text (offered for copying only, so a drop never removes the row).
// Desktop scrolling: the wheel and the scroll bar; dragging a row never scrolls the list.
// Reached by Tab, the list shows the focus ring; the menu key (or Shift+F10) opens the menu of
// the selected call.
ListView {
    id: list

    required property LibraryController controller
    // The list took focus from a click, not from the keyboard: no ring until a key moves on.
    property bool pointerFocus: false

    signal contextMenuRequested(Item item, point point, string callId)

    // Up and Down move one call, Home and End to the first and the last; the shown call is
    // scrolled into view.
    function step(rows) {
        list.pointerFocus = false
        list.controller.selectNeighbour(rows)
        revealSelection()
    }
    function toEdge(last) {
        list.pointerFocus = false
        list.controller.selectEdge(last)
        revealSelection()
    }
    function revealSelection() {
        const row = list.controller.selectedRow()
        if (row >= 0)
            positionViewAtIndex(row, ListView.Contain)
    }

    model: list.controller.calls
    clip: true
    interactive: false
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: false
    Accessible.role: Accessible.List

    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            event.accepted = true
            toEdge(event.key === Qt.Key_End)
            return
        }
        if (event.key !== Qt.Key_Menu && !(event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
            return
        event.accepted = true
        const row = list.controller.selectedRow()
        const entry = row >= 0 ? list.itemAtIndex(row) : null
        if (entry)
            list.contextMenuRequested(entry, Qt.point(16, entry.height), list.controller.selection)
    }
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false

    // Inside the list's edge, which clips.
    FocusRing {
        parent: list
        inset: -2
        radius: 6
        shown: list.activeFocus && !list.pointerFocus
    }

    WheelHandler {
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const delta = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 120 * 48
            const top = list.originY - list.topMargin
            const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
            list.contentY = Math.max(top, Math.min(bottom, list.contentY - delta))
        }
    }

    T.ScrollBar.vertical: T.ScrollBar {
        id: scrollBar
        policy: list.contentHeight > list.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        hoverEnabled: true
        padding: 2
        minimumSize: 0.08
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        visible: policy !== T.ScrollBar.AlwaysOff && size < 1

        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: Theme.borderStrong
            opacity: scrollBar.active || scrollBar.hovered ? 1 : 0.6

            Behavior on opacity {
                NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
            }
        }
    }

    // Qt 6.4's linter cannot see this file's ids from an inline delegate.
    // qmllint disable unqualified
    delegate: Item {
        id: entry

        required property var model
        required property int index
        readonly property string callId: model.id
        readonly property bool selected: callId === list.controller.selection

        objectName: "row.call." + callId
        width: ListView.view.width
        implicitHeight: content.implicitHeight + 8
        Accessible.role: Accessible.ListItem
        Accessible.name: model.title
        Accessible.selected: selected

        Rectangle {
            objectName: "highlight"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            radius: 6
            color: entry.selected ? Theme.accentSoft : hover.hovered ? Theme.surfaceHover : "transparent"
        }

        CallRow {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            title: entry.model.title
            startedAt: entry.model.startedAt
        }

        // What a drag of the row carries.
        Item {
            id: dragPayload
            objectName: "dragPayload"
            Drag.active: dragHandler.active
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction
            Drag.proposedAction: Qt.CopyAction
            Drag.mimeData: ({ "text/plain": SidebarRules.callDragPayload(entry.callId) })
        }

        HoverHandler { id: hover }
        DragHandler {
            id: dragHandler
            target: null
        }
        TapHandler {
            acceptedButtons: Qt.LeftButton
            onTapped: {
                list.pointerFocus = true
                list.forceActiveFocus()
                list.controller.selection = entry.callId
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: eventPoint => list.contextMenuRequested(entry, eventPoint.position, entry.callId)
        }
    }
    // qmllint enable unqualified
}
