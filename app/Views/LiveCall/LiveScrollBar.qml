import QtQuick
import QtQuick.Templates as T
import Nolari

// A thin vertical scroll bar that stays visible while the content is taller than its view.
T.ScrollBar {
    id: bar

    orientation: Qt.Vertical
    policy: T.ScrollBar.AsNeeded
    visible: size < 1
    implicitWidth: 10
    padding: 2
    minimumSize: 0.08

    contentItem: Rectangle {
        implicitWidth: 6
        radius: width / 2
        color: Theme.inkThird
        opacity: bar.pressed ? 0.8 : 0.5
    }
}
