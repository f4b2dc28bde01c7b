import QtQuick
import Nolari

// The keyboard focus mark of a control: a 2 px outline in the focus colour around it (or, with a
// negative `inset`, inside its edge where a clipping parent would cut an outer ring). The
// control shows it while it has focus from the keyboard. The colour stands at least 3:1 against
// every fill of the palette it lies on or beside.
//
// Around a filled accent control the ring keeps a gap of the background (`inset` 4: 2 px);
// where the ring crosses other coloured parts (the other half of a split button), `backdrop`
// lays bands of that colour along both sides of it, so that it always stands on the background.
Rectangle {
    id: ring

    property bool shown: false
    // How far the ring lies outside the parent's edge.
    property real inset: 3
    // The background the ring stands on, drawn beside it; transparent: nothing drawn.
    property color backdrop: "transparent"
    readonly property real strokeWidth: 2

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -inset
    visible: shown
    z: 100
    color: "transparent"
    border.width: strokeWidth
    border.color: Theme.focusRing
    Accessible.ignored: true

    // Outside the stroke.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -ring.strokeWidth
        visible: ring.backdrop.a > 0
        radius: ring.radius > 0 ? ring.radius + ring.strokeWidth : 0
        color: "transparent"
        border.width: ring.strokeWidth
        border.color: ring.backdrop
    }
    // Inside the stroke, as far as the control's edge.
    Rectangle {
        anchors.fill: parent
        anchors.margins: ring.strokeWidth
        visible: ring.backdrop.a > 0 && ring.inset > ring.strokeWidth
        radius: Math.max(0, ring.radius - ring.strokeWidth)
        color: "transparent"
        border.width: ring.inset - ring.strokeWidth
        border.color: ring.backdrop
    }
}
