import QtQuick
import Nolari

// A symbol by its name ("doc.on.doc", "checkmark.circle.fill", ...) drawn from the bundled icon
// font through the Icons table; a name the table does not know draws a neutral glyph. The item
// is a `size` × `size` square. The filled arrow discs are a disc of the colour with the arrow
// cut out in the colour drawn on it.
Item {
    id: icon

    property string name
    property real size: 13
    property color color: Theme.ink
    // The arrow of a filled disc.
    property color cutOutColor: Theme.onAccent

    readonly property string discGlyph: Icons.discGlyph(icon.name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        objectName: "disc"
        visible: icon.discGlyph.length > 0
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        radius: width / 2
        color: icon.color
    }
    Text {
        objectName: "glyph"
        anchors.centerIn: parent
        // The icon font's glyphs fill about 5/6 of their em square; this matches the ink to `size`.
        font.family: Icons.fontFamily
        font.pixelSize: Math.max(1, Math.round(icon.size * (icon.discGlyph.length > 0 ? 0.75 : 1.2)))
        color: icon.discGlyph.length > 0 ? icon.cutOutColor : icon.color
        text: icon.discGlyph.length > 0 ? icon.discGlyph : Icons.glyph(icon.name)
        textFormat: Text.PlainText
    }
}
