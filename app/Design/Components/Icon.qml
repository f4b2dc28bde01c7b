import QtQuick
import Nolari

// A symbol by its name ("doc.on.doc", "checkmark.circle.fill", ...) drawn from the bundled icon
// font through the Icons table; a name the table does not know draws a neutral glyph. The item
// is a `size` × `size` square.
Item {
    id: icon

    property string name
    property real size: 13
    property color color: Theme.ink

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Text {
        objectName: "glyph"
        anchors.centerIn: parent
        // The icon font's glyphs fill about 5/6 of their em square; this matches the ink to `size`.
        font.family: Icons.fontFamily
        font.pixelSize: Math.max(1, Math.round(icon.size * 1.2))
        color: icon.color
        text: Icons.glyph(icon.name)
        textFormat: Text.PlainText
    }
}
