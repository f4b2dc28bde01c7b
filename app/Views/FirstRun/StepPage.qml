import QtQuick
import QtQuick.Layouts
import Nolari

// One step of the first-run card: shown while `current`, fading in and out with the card's
// content animation (at once under reduce motion).
ColumnLayout {
    property bool current: false

    width: parent ? parent.width : implicitWidth
    opacity: current ? 1 : 0
    visible: opacity > 0
    enabled: current

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
    }
}
