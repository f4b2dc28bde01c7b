import QtQuick
import Nolari

// The look behind the settings window's text fields: a rounded rectangle of radius 8 filled with
// the window background, its 1 px border centred on the edge; the focus ring while `focused`.
Rectangle {
    // The field has the focus (a text field shows it however it got it: the caret is there).
    property bool focused: false

    radius: 8
    color: Theme.bg

    FocusRing {
        radius: 10
        inset: 2
        shown: parent.focused
    }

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
