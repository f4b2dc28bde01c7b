import QtQuick
import QtQuick.Templates as T
import Nolari

// The divider between groups of a library menu.
T.MenuSeparator {
    implicitWidth: 160
    implicitHeight: 9
    width: ListView.view ? ListView.view.width : implicitWidth

    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.border
    }
    topPadding: 4
    bottomPadding: 4
    leftPadding: 6
    rightPadding: 6
}
