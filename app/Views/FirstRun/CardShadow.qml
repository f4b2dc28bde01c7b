import QtQuick

// A soft shadow under a card of the same size: black at 5 % at most, blurred over 24 px and
// moved 10 px down, drawn as rings of growing size and falling strength.
Item {
    id: shadow

    property real radius: 12

    Repeater {
        model: 12

        // qmllint disable unqualified
        Rectangle {
            required property int index
            readonly property real grow: 2 * index

            x: -grow
            y: 10 - grow
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: Qt.rgba(0, 0, 0, 0.05 * (1 - index / 12) / 6)
        }
        // qmllint enable unqualified
    }
}
