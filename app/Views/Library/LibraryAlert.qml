import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// A question or a notice of the library window, modal inside the window: a title, an optional
// message, an optional one-line text field, and its buttons. It is open exactly while `shown`
// holds. The cancel button (and Escape) emits cancelled(); the action button (and Return) emits
// accepted(); a notice has only the cancel button ("OK"), which Return presses too.
T.Popup {
    id: alert

    property bool shown: false
    property string title
    property string message
    // A text field when not empty: its placeholder.
    property string fieldPlaceholder
    property string fieldText
    property string cancelText: "Annulla"
    // An action button when not empty.
    property string actionText
    property bool actionDestructive: false
    // A third button, between the cancel and the action buttons, when not empty.
    property string otherText

    signal cancelled()
    signal accepted()
    signal other()
    signal fieldEdited(string text)

    readonly property bool hasField: fieldPlaceholder !== ""
    readonly property bool hasAction: actionText !== ""

    function accept() {
        if (alert.hasAction)
            alert.accepted()
        else
            alert.cancelled()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    // Three buttons need more room than two.
    width: alert.otherText !== "" ? 380 : 320
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 20
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onOpened: {
        if (alert.hasField) {
            field.forceActiveFocus()
            field.selectAll()
        } else {
            content.forceActiveFocus()
        }
    }

    T.Overlay.modal: Rectangle { color: Theme.dark ? "#66000000" : "#33000000" }

    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 12

        Keys.onEscapePressed: alert.cancelled()
        Keys.onReturnPressed: alert.accept()
        Keys.onEnterPressed: alert.accept()

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(14, Font.DemiBold)
            color: Theme.ink
        }
        Text {
            objectName: "message"
            Layout.fillWidth: true
            visible: alert.message !== ""
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.inkSecond
        }
        Rectangle {
            Layout.fillWidth: true
            visible: alert.hasField
            implicitHeight: field.implicitHeight + 14
            radius: 8
            color: Theme.bg
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.border

            T.TextField {
                id: field
                objectName: "field"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                implicitWidth: contentWidth + leftPadding + rightPadding
                implicitHeight: contentHeight + topPadding + bottomPadding
                text: alert.fieldText
                font: Theme.font(13)
                color: Theme.ink
                selectionColor: Theme.accentSoft
                selectedTextColor: Theme.ink
                selectByMouse: true
                onTextEdited: alert.fieldEdited(text)
                Keys.onEscapePressed: alert.cancelled()
                Keys.onReturnPressed: alert.accept()
                Keys.onEnterPressed: alert.accept()

                Text {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: field.text === "" && field.preeditText === ""
                    text: alert.fieldPlaceholder
                    textFormat: Text.PlainText
                    font: field.font
                    color: Theme.inkThird
                    elide: Text.ElideRight
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            Item { Layout.fillWidth: true }
            // The cancel button is the default one when it stands alone.
            Loader {
                sourceComponent: alert.hasAction ? secondaryCancel : primaryCancel
            }
            Loader {
                active: alert.otherText !== ""
                sourceComponent: otherButton
            }
            Loader {
                active: alert.hasAction
                sourceComponent: alert.actionDestructive ? destructiveAction : primaryAction
            }
        }
    }

    // Qt 6.4's linter cannot see this file's ids from an inline component.
    // qmllint disable unqualified
    Component {
        id: secondaryCancel
        SecondaryButton {
            objectName: "cancel"
            text: alert.cancelText
            onClicked: alert.cancelled()
        }
    }
    Component {
        id: primaryCancel
        PrimaryButton {
            objectName: "cancel"
            text: alert.cancelText
            onClicked: alert.cancelled()
        }
    }
    Component {
        id: otherButton
        SecondaryButton {
            objectName: "other"
            text: alert.otherText
            onClicked: alert.other()
        }
    }
    Component {
        id: primaryAction
        PrimaryButton {
            objectName: "action"
            text: alert.actionText
            onClicked: alert.accepted()
        }
    }
    Component {
        id: destructiveAction
        SecondaryButton {
            objectName: "action"
            destructive: true
            text: alert.actionText
            onClicked: alert.accepted()
        }
    }
    // qmllint enable unqualified
}
