import QtQuick
import QtQuick.Layouts
import Nolari

// The strip under the recording window's header that tells what is not working while the call
// records: an account the service signed out; per speaker, a transcription that is being
// reconnected or was refused. Shown only while it has a line.
Rectangle {
    id: strip

    required property LiveCallController controller

    readonly property bool shared: controller.linkNoticeShared
    readonly property bool hasLines: controller.accountNotice.length > 0 || controller.meLinkNotice.length > 0
                                     || controller.remoteLinkNotice.length > 0

    visible: hasLines
    implicitHeight: hasLines ? lines.implicitHeight + 17 : 0
    color: Theme.surface

    ColumnLayout {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 8
        spacing: 6

        LiveNoticeRow {
            objectName: "live.notice.account"
            Layout.fillWidth: true
            visible: text.length > 0
            text: strip.controller.accountNotice
            alert: true
        }
        LiveNoticeRow {
            objectName: "live.notice.transcription"
            Layout.fillWidth: true
            visible: strip.shared
            text: strip.controller.meLinkNotice
            alert: strip.controller.meLinkRefused
        }
        LiveNoticeRow {
            objectName: "live.notice.transcription.me"
            Layout.fillWidth: true
            visible: !strip.shared && strip.controller.meLinkNotice.length > 0
            text: strip.controller.meLinkNotice
            speakerLabel: "Io"
            isMe: true
            alert: strip.controller.meLinkRefused
        }
        LiveNoticeRow {
            objectName: "live.notice.transcription.remote"
            Layout.fillWidth: true
            visible: !strip.shared && strip.controller.remoteLinkNotice.length > 0
            text: strip.controller.remoteLinkNotice
            speakerLabel: "Interlocutore"
            alert: strip.controller.remoteLinkRefused
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
}
