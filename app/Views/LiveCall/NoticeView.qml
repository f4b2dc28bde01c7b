import QtQuick
import QtQuick.Layouts
import Nolari

// The end notice of a recording: a symbol that grows in as it fades in (at once under reduced
// motion), a title, an optional message, an optional secondary button and one button, the
// default action (Return presses it), which has the keyboard, with its ring, when it shows.
Rectangle {
    id: notice

    property string icon
    property color tint: Theme.ink
    property string title
    // None when empty.
    property string message
    property string actionText
    signal action()
    // None when empty; placed before the default action.
    property string secondaryText
    signal secondaryAction()

    property bool appeared: false

    implicitWidth: Math.max(440, column.implicitWidth + 88)
    implicitHeight: Math.max(320, column.implicitHeight + 88)
    color: Theme.bg

    Component.onCompleted: {
        if (Theme.reduceMotion)
            appeared = true
        else
            entrance.start()
        focusLater.start()
    }
    // Once the notice is in its window.
    Timer {
        id: focusLater
        interval: 0
        onTriggered: actionButton.forceActiveFocus(Qt.TabFocusReason)
    }
    // One turn later, so the change animates from the first frame.
    Timer {
        id: entrance
        interval: 0
        onTriggered: notice.appeared = true
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: notice.visible
        onActivated: notice.action()
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, notice.width - 88)
        spacing: 16

        Icon {
            objectName: "notice.icon"
            Layout.alignment: Qt.AlignHCenter
            name: notice.icon
            size: 34
            color: notice.tint
            scale: notice.appeared ? 1 : 0.8
            opacity: notice.appeared ? 1 : 0

            Behavior on scale {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
            }
            Behavior on opacity {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
            }
        }
        Text {
            objectName: "notice.title"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: notice.width - 88
            text: notice.title
            textFormat: Text.PlainText
            font: Theme.font(17, Font.DemiBold)
            color: Theme.ink
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "notice.message"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Math.min(360, notice.width - 88)
            visible: notice.message !== ""
            text: notice.message
            textFormat: Text.PlainText
            font: Theme.font(13)
            color: Theme.inkSecond
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            spacing: 8

            SecondaryButton {
                objectName: "notice.secondary"
                visible: notice.secondaryText !== ""
                text: notice.secondaryText
                onClicked: notice.secondaryAction()
            }
            PrimaryButton {
                id: actionButton
                objectName: "notice.action"
                text: notice.actionText
                onClicked: notice.action()
            }
        }
    }
}
