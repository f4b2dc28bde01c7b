import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The live transcript: the listening indicator until the first result, then the final lines in
// order (rows are appended as they arrive) and after them one interim line whose text is updated
// in place. Every new final line and every change of the interim line scrolls to the bottom, and
// the list stays there (rows laid out at their real height, lines wrapped anew in a narrower
// window) until the user scrolls it.
// While nothing is listened to (audio interrupted, transcription refused) the empty pane says so
// under a warning mark instead.
Item {
    id: pane

    required property LiveCallController controller

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        PaneTitle {
            text: "Trascrizione"
            iconName: "waveform"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                objectName: "live.transcript.empty"
                anchors.fill: parent
                visible: pane.controller.transcriptEmpty
                spacing: 12

                Item { Layout.fillHeight: true }
                ListeningIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    visible: pane.controller.listening === LiveCallController.ListeningOn
                }
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    visible: pane.controller.listening !== LiveCallController.ListeningOn
                    name: "exclamationmark.triangle.fill"
                    size: 16
                    color: Theme.recording
                }
                Text {
                    objectName: "live.transcript.empty.title"
                    Layout.alignment: Qt.AlignHCenter
                    text: pane.controller.waitingTitle
                    textFormat: Text.PlainText
                    font: Theme.font(13, Font.Medium)
                    color: Theme.inkSecond
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width
                    objectName: "live.transcript.empty.text"
                    text: pane.controller.waitingText
                    textFormat: Text.PlainText
                    font: Theme.font(12)
                    color: Theme.inkThird
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Item { Layout.fillHeight: true }
            }

            ListView {
                id: list
                objectName: "live.transcript"
                anchors.fill: parent
                visible: !pane.controller.transcriptEmpty
                clip: true
                spacing: 12
                boundsBehavior: Flickable.StopAtBounds
                model: pane.controller.finals
                T.ScrollBar.vertical: LiveScrollBar {
                    onPressedChanged: if (pressed) list.followsEnd = false
                }

                // Room on the trailing side for the scroll bar and 4 px beside it.
                readonly property real trailing: 14
                // The end of the content: the last row scrolled to its bottom.
                readonly property real endY: originY + Math.max(0, contentHeight - height)

                // qmllint disable unqualified
                delegate: Item {
                    id: finalRow

                    required property string speakerLabel
                    required property bool isMe
                    required property string text

                    width: ListView.view.width - list.trailing
                    implicitHeight: segment.implicitHeight

                    SegmentRow {
                        id: segment
                        width: finalRow.width
                        speakerLabel: finalRow.speakerLabel
                        isMe: finalRow.isMe
                        text: finalRow.text
                    }
                }
                // qmllint enable unqualified

                // Qt 6.4's linter cannot see this file's ids from a footer.
                // qmllint disable unqualified
                footer: Column {
                    width: ListView.view.width - list.trailing
                    topPadding: interimRow.visible && list.count > 0 ? list.spacing : 0

                    SegmentRow {
                        id: interimRow
                        objectName: "live.transcript.interim"
                        width: parent.width
                        visible: pane.controller.hasInterim
                        interim: true
                        speakerLabel: pane.controller.interimSpeakerLabel
                        isMe: pane.controller.interimIsMe
                        text: pane.controller.interimText
                    }
                    Item {
                        objectName: "bottom"
                        width: parent.width
                        height: 1
                    }
                }
                // qmllint enable unqualified

                // The list keeps its end in view: set by every scroll to the bottom, cleared when
                // the user scrolls (a drag, the wheel, the scroll bar).
                property bool followsEnd: true
                onMovementStarted: followsEnd = false

                // After the layout of the change: the next turn of the event loop.
                function scrollToBottom() {
                    followsEnd = true
                    scrollLater.restart()
                }
                // The end moved while the list shows it (rows created at their real height once
                // scrolled to, so the content's estimated height changes; wrapping): back to it,
                // after that layout.
                onEndYChanged: if (followsEnd && !scroller.running && !scrollLater.running) keepEnd.restart()
                Timer {
                    id: keepEnd
                    interval: 0
                    onTriggered: {
                        if (list.followsEnd && !scroller.running)
                            list.contentY = list.endY
                    }
                }
                Timer {
                    id: scrollLater
                    interval: 0
                    onTriggered: list.startScroll()
                }
                function startScroll() {
                    scroller.stop()
                    if (Theme.reduceMotion) {
                        list.contentY = list.endY
                        return
                    }
                    scroller.from = list.contentY
                    scroller.to = list.endY
                    scroller.start()
                }

                NumberAnimation {
                    id: scroller
                    target: list
                    property: "contentY"
                    duration: Theme.nolariQuickDuration
                    easing: Theme.nolariEasing
                    // The content may have grown meanwhile: end exactly at the bottom.
                    onFinished: list.contentY = list.endY
                }

                onCountChanged: scrollToBottom()
                Connections {
                    target: pane.controller
                    function onInterimChanged() { list.scrollToBottom() }
                }
            }
        }
    }
}
