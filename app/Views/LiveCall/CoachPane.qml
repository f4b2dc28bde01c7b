import QtQuick
import QtQuick.Layouts
import Nolari

// The live coach: its heading with the time of the last answer, the ask button (Ctrl+Invio,
// inert while the coach is answering) and what the coach has to say: the hint, the tips in order,
// or its failure with "Riprova".
Item {
    id: pane

    required property LiveCallController controller
    readonly property bool loading: controller.coachView === LiveCallController.CoachLoading

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: pane.visible && !pane.loading
        onActivated: pane.controller.askCoach()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Icon {
                name: "sparkles"
                size: 11
                color: Theme.inkSecond
            }
            Text {
                text: "Coach"
                textFormat: Text.PlainText
                font: Theme.font(12, Font.DemiBold)
                color: Theme.inkSecond
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "live.coach.lastAt"
                visible: text !== ""
                text: pane.controller.coachLastAtText
                textFormat: Text.PlainText
                font: Theme.font(10)
                color: Theme.inkThird
            }
        }

        PrimaryButton {
            id: ask
            objectName: "live.coach.ask"
            Layout.fillWidth: true
            enabled: !pane.loading
            text: pane.loading ? "Sto pensando…" : "Cosa rispondo?"
            font: Theme.font(13, Font.DemiBold)
            onClicked: pane.controller.askCoach()

            contentItem: Item {
                implicitWidth: children[0].implicitWidth
                implicitHeight: children[0].implicitHeight

                Row {
                    anchors.centerIn: parent
                    spacing: 8

                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: pane.loading
                        size: 12
                        color: Theme.onAccent
                    }
                    Icon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !pane.loading
                        name: "wand.and.stars"
                        size: 12
                        color: Theme.onAccent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: ask.text
                        textFormat: Text.PlainText
                        font: ask.font
                        color: Theme.onAccent
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Text {
            objectName: "live.coach.hint"
            Layout.fillWidth: true
            visible: pane.controller.coachView === LiveCallController.CoachIdle
            text: "Premi “Cosa rispondo?” (Ctrl+Invio) per uno spunto in base alla conversazione."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(12)
            color: Theme.inkThird
        }

        ColumnLayout {
            objectName: "live.coach.tips"
            Layout.fillWidth: true
            visible: pane.controller.coachView === LiveCallController.CoachReady
            spacing: 8

            Repeater {
                model: pane.controller.coachTips

                RowLayout {
                    id: tipRow

                    required property int index
                    required property string modelData

                    objectName: "live.coach.tip." + index
                    Layout.fillWidth: true
                    spacing: 8

                    Icon {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 2
                        name: "arrow.right.circle.fill"
                        size: 12
                        color: Theme.accent
                    }
                    TextEdit {
                        objectName: "text"
                        Layout.fillWidth: true
                        text: tipRow.modelData
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        readOnly: true
                        selectByMouse: true
                        font: Theme.font(13)
                        color: Theme.ink
                        selectionColor: Theme.accentSoft
                        selectedTextColor: Theme.ink
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: pane.controller.coachView === LiveCallController.CoachFailed
            spacing: 8

            Text {
                objectName: "live.coach.failure"
                Layout.fillWidth: true
                text: pane.controller.coachFailure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font(12)
                color: Theme.recording
            }
            SecondaryButton {
                objectName: "live.coach.retry"
                text: "Riprova"
                onClicked: pane.controller.askCoach()
            }
        }

        Item { Layout.fillHeight: true }
    }
}
