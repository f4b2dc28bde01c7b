import QtQuick
import Nolari

// The look behind the settings window's text fields: a rounded rectangle of radius 8 filled with
// the window background, its 1 px border centred on the edge.
Rectangle {
    radius: 8
    color: Theme.bg

    Rectangle {
        x: -0.5
        y: -0.5
        width: parent.width + 1
        height: parent.height + 1
        radius: 8.5
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }
}
