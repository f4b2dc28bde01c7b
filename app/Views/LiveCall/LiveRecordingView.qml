import QtQuick
import QtQuick.Layouts
import Nolari

// The recording window: the header with the call's title and the status control, the notices
// strip when something is not working, then three panes of equal width side by side
// (transcript, notes, coach), separated by dividers.
Rectangle {
    id: view

    required property LiveCallController controller

    color: Theme.bg

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 24
            color: Theme.panel

            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 12
                anchors.bottomMargin: 12
                spacing: 12

                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 1

                    Text {
                        objectName: "live.title"
                        width: parent.width
                        text: view.controller.title
                        textFormat: Text.PlainText
                        font: Theme.font(14, Font.DemiBold)
                        color: Theme.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        text: "Call in corso"
                        textFormat: Text.PlainText
                        font: Theme.font(11)
                        color: Theme.inkThird
                    }
                }
                StatusControl {
                    objectName: "live.status"
                    Layout.alignment: Qt.AlignVCenter
                    controller: view.controller
                }
            }
        }

        AudioInterruptedBanner {
            objectName: "live.audioInterrupted"
            Layout.fillWidth: true
            controller: view.controller
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        LiveNotices {
            objectName: "live.notices"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            controller: view.controller
        }

        // Equal thirds whatever the content: the widths are computed, not negotiated.
        Item {
            id: panes
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property real paneWidth: Math.floor((width - 2) / 3)

            TranscriptPane {
                x: 0
                width: panes.paneWidth
                height: panes.height
                controller: view.controller
            }
            Rectangle {
                x: panes.paneWidth
                width: 1
                height: panes.height
                color: Theme.border
            }
            NotesPane {
                x: panes.paneWidth + 1
                width: panes.paneWidth
                height: panes.height
                controller: view.controller
            }
            Rectangle {
                x: 2 * panes.paneWidth + 1
                width: 1
                height: panes.height
                color: Theme.border
            }
            CoachColumn {
                x: 2 * panes.paneWidth + 2
                width: panes.width - x
                height: panes.height
                controller: view.controller
            }
        }
    }
}
