import QtQuick
import Nolari

// The keyboard focus mark of a control: a 2 px accent outline around it (or, with a negative
// `inset`, inside its edge where a clipping parent would cut an outer ring). The control shows it
// while it has focus from the keyboard.
Rectangle {
    property bool shown: false
    // How far the ring lies outside the parent's edge.
    property real inset: 3

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -inset
    visible: shown
    z: 100
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    Accessible.ignored: true
}
