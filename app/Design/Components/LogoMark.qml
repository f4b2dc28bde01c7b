import QtQuick
import Nolari

// The application's logo: a `size` × `size` square with corners rounded at 0.28 × size (the
// rounding is part of the artwork, so it holds at every size).
Item {
    id: mark

    property real size: 32

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    SvgImage {
        anchors.fill: parent
        source: "qrc:/qt/qml/Nolari/Resources/LogoMarkColor.svg"
    }
}
