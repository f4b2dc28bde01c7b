import QtQuick
import QtQuick.Templates as T
import Nolari

// A switch of the settings window: the label (13 px semibold, ink) with the switch at the end of
// the row, as the desktop draws them. Clicking the label toggles it too.
T.Switch {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight, implicitIndicatorHeight) + topPadding + bottomPadding
    padding: 0
    spacing: 12
    font: Theme.font(13, Font.DemiBold)
    Accessible.name: text
    Keys.onReturnPressed: toggle()
    Keys.onEnterPressed: toggle()

    contentItem: Text {
        objectName: "label"
        rightPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.ink
        wrapMode: Text.Wrap
    }

    indicator: Rectangle {
        objectName: "track"
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 32
        implicitHeight: 18
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.borderStrong

        // A gap of the background between the ring and the accent of a switched-on track.
        FocusRing {
            inset: 4
            radius: height / 2
            shown: control.visualFocus
        }

        Behavior on color {
            enabled: !Theme.reduceMotion
            ColorAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: "white"

            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
            }
        }
    }
}
