import QtQuick
import Nolari

// "In ascolto" with the running time of a recording, counted from `start` and redrawn on every
// whole second from it. The red dot fades in and out without end, and stands still at full
// opacity when the desktop asks for reduced motion.
//
// While the recording does not listen (`heldAt` set: when it stopped), the pill says why in
// `text`, a warning mark stands in place of the dot and the time stands at `heldAt`.
Rectangle {
    id: pill

    property date start
    property string text: "In ascolto"
    property date heldAt
    readonly property bool held: !isNaN(heldAt.getTime())

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: Theme.recordingSoft

    SecondTicker {
        id: ticker
        start: pill.start
        running: pill.visible && !pill.held
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            id: dot
            objectName: "dot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            visible: !pill.held
            color: Theme.recording
        }
        Icon {
            objectName: "heldMark"
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.held
            name: "exclamationmark.triangle.fill"
            size: 11
            color: Theme.recording
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            font: Theme.font(12, Font.DemiBold)
            color: Theme.recordingOnSoft
        }
        MonoDigitsText {
            objectName: "elapsed"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.held ? DesignRules.elapsedText(pill.start, pill.heldAt) : ticker.elapsedText
            font: Theme.font(12, Font.Medium)
            color: Theme.inkSecond
        }
    }

    SequentialAnimation {
        objectName: "pulse"
        running: !Theme.reduceMotion && pill.visible && !pill.held
        loops: Animation.Infinite
        onRunningChanged: if (!running) dot.opacity = 1

        NumberAnimation {
            target: dot
            property: "opacity"
            from: 1
            to: 0.35
            duration: 900
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            target: dot
            property: "opacity"
            from: 0.35
            to: 1
            duration: 900
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }
}
