import QtQuick

// The application's logo: a `size` × `size` square with corners rounded at 0.28 × size (the
// rounding is part of the artwork, so it holds at every size).
Item {
    id: mark

    property real size: 32

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        source: "qrc:/qt/qml/Nolari/Resources/LogoMarkColor.svg"
        sourceSize.width: Math.ceil(mark.size)
        sourceSize.height: Math.ceil(mark.size)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        // Each logo renders the artwork at its own size; nothing to share in the image cache.
        cache: false
    }
}
