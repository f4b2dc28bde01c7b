import QtQuick
import QtQuick.Layouts
import Nolari

// The construction the sidebar's folder, person and meeting rows share: a plain button over the
// whole padded row holding the icon (in a 16 px column), then the row's own items (text, a gap
// of at least 4, a trailing item). The look (icon, colours, outline) comes from a row style of
// SidebarRules.
//
// With a `dropHandler` (a function taking a call identifier and returning whether the drop is
// taken) the row is a drop target for plain text: while a drag is over it `isTargeted` holds,
// and a drop whose first text item is no call identifier is refused by the row itself.
//
// The row takes no focus: the list holding it (SidebarList) has the keyboard and marks the row it
// is on as `keyboardCurrent`, which then shows the focus ring.
Item {
    id: row

    // {icon, iconColor, textColor, semibold, background, outline, trailingOpacity}
    property var rowStyle: ({})
    property var dropHandler: null
    property real topPadding: 5
    property real bottomPadding: 5
    // The keyboard is on this row (set by the list holding it).
    property bool keyboardCurrent: false
    // How the list holding it tells its rows from its other children.
    readonly property bool isSidebarRow: true
    readonly property bool hovering: hoverHandler.hovered
    readonly property bool isTargeted: dropArea.containsDrag
    default property alias content: line.data

    signal clicked()
    // A right click on the row, at `point` in the row's coordinates.
    signal contextMenuRequested(point point)

    function themeColor(name) {
        return name ? Theme[name] : "transparent"
    }

    implicitWidth: line.implicitWidth + 32
    implicitHeight: line.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.focused: keyboardCurrent
    Accessible.onPressAction: row.clicked()

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: row.themeColor(row.rowStyle.background)
    }
    Rectangle {
        objectName: "outline"
        anchors.fill: parent
        visible: !!row.rowStyle.outline
        color: "transparent"
        radius: 8
        border.width: 1.5
        border.color: Theme.accent
    }

    // Inside the row's edge: the sections' scroller clips what lies outside.
    FocusRing {
        inset: -2
        radius: 6
        shown: row.keyboardCurrent
    }

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: row.topPadding
        anchors.bottomMargin: row.bottomPadding
        spacing: 8

        Item {
            Layout.preferredWidth: 16
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: glyph.implicitHeight

            Icon {
                id: glyph
                objectName: "icon"
                anchors.centerIn: parent
                name: row.rowStyle.icon || ""
                size: 12
                color: row.themeColor(row.rowStyle.iconColor)
            }
        }
    }

    HoverHandler { id: hoverHandler }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onTapped: row.clicked()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => row.contextMenuRequested(eventPoint.position)
    }

    DropArea {
        id: dropArea
        objectName: "dropArea"
        anchors.fill: parent
        enabled: row.dropHandler !== null
        keys: ["text/plain"]

        onEntered: drag => drag.accept(Qt.CopyAction)
        onDropped: drop => {
            const id = SidebarRules.parseDroppedCallId(drop.hasText ? [drop.text] : [])
            if (id === "" || !row.dropHandler(id)) {
                drop.accepted = false
                return
            }
            drop.accept(Qt.CopyAction)
        }
    }
}
