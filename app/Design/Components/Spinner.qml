import QtQuick
import Nolari

// A small indeterminate progress spinner: eight spokes fading round, the brightest one turning.
Item {
    id: spinner

    property real size: 16
    property color color: Theme.inkSecond
    property bool running: true

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Indicator

    Item {
        anchors.fill: parent

        RotationAnimator on rotation {
            running: spinner.visible && spinner.running
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }

        Repeater {
            model: 8

            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
            // qmllint disable unqualified
            Rectangle {
                id: spoke

                required property int index

                x: (spinner.size - width) / 2
                width: Math.max(1.5, spinner.size / 9)
                height: spinner.size * 0.28
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * spoke.index / 7
                transform: Rotation {
                    origin.x: spoke.width / 2
                    origin.y: spinner.size / 2
                    angle: spoke.index * 45
                }
            }
            // qmllint enable unqualified
        }
    }
}
