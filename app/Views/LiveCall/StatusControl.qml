import QtQuick
import Nolari

// The right end of the recording window's header: "Avvio…" until capture runs, then the elapsed
// time; with "Interrompi" (enabled only while recording). While the notes are written, only
// "Sto scrivendo le note…" in its capsule.
Item {
    id: control

    required property LiveCallController controller
    readonly property int status: controller.status

    implicitWidth: control.status === LiveCallController.StatusEnhancing ? capsule.implicitWidth : running.implicitWidth
    // As high as the row with the button in every state, so the header keeps its height.
    implicitHeight: Math.max(capsule.implicitHeight, stopButton.implicitHeight)

    Rectangle {
        id: capsule
        objectName: "live.status.enhancing"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: control.status === LiveCallController.StatusEnhancing
        implicitWidth: enhancingRow.implicitWidth + 24
        implicitHeight: enhancingRow.implicitHeight + 12
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        Row {
            id: enhancingRow
            anchors.centerIn: parent
            spacing: 8

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 12
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Sto scrivendo le note…"
                textFormat: Text.PlainText
                font: Theme.font(12, Font.Medium)
                color: Theme.inkSecond
            }
        }
    }

    Row {
        id: running
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: control.status !== LiveCallController.StatusEnhancing
        spacing: 12

        Row {
            objectName: "live.status.starting"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.status === LiveCallController.StatusStarting
            spacing: 8

            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 12
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Avvio…"
                textFormat: Text.PlainText
                font: Theme.font(12)
                color: Theme.inkThird
            }
        }
        RecordingPill {
            objectName: "live.status.pill"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.status === LiveCallController.StatusRunning
            start: control.controller.recordingStart
            text: control.controller.listeningText
            heldAt: control.controller.listeningStoppedAt
        }
        SecondaryButton {
            id: stopButton
            objectName: "live.stop"
            anchors.verticalCenter: parent.verticalCenter
            text: "Interrompi"
            iconName: "stop.fill"
            destructive: true
            enabled: control.controller.stopEnabled
            onClicked: control.controller.stop()
        }
    }
}
