import QtQuick
import Nolari

// One screen of the root view: loaded while current or still fading out, on top while current.
Loader {
    id: slot

    property bool current: false

    anchors.fill: parent
    z: slot.current ? 1 : 0
    opacity: slot.current ? 1 : 0
    visible: slot.opacity > 0
    active: slot.current || slot.opacity > 0

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation {
            duration: Theme.nolariDuration
            easing: Theme.nolariEasing
        }
    }
}
