import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// The chat about one call: the conversation as bubbles (or the empty state), a row while an
// answer is awaited, the last failure, and the input row. The panel reads the chat and hands
// each question to `ask`; the host asks the chat. Questions and answers are plain text.
Item {
    id: panel

    // The CallChat shown (its turns, pending and errorText).
    property CallChat chat
    readonly property int turnCount: turnRepeater.count
    readonly property bool pending: rules.pending
    readonly property string errorText: rules.errorText

    signal ask(string question)

    ChatPanelModel {
        id: rules
        chat: panel.chat
        onAsk: question => panel.ask(question)
    }

    function send() {
        rules.send();
    }

    // New turns and the awaiting row bring the end of the conversation into view; opening the
    // tab on an existing conversation does not scroll. Once brought there, the view follows the
    // end while the new content is laid out, until the user scrolls.
    property bool followEnd: false

    Connections {
        target: rules
        function onConversationChanged() {
            panel.followEnd = true;
            panel.scrollToEnd();
        }
        // A failed question back in the field: typing goes on at its end.
        function onQuestionRestored() {
            input.cursorPosition = input.length;
        }
    }

    function scrollToEnd() {
        const end = Math.max(0, history.contentHeight - history.height);
        if (Theme.reduceMotion) {
            history.contentY = end;
        } else {
            scrollAnimation.to = end;
            scrollAnimation.restart();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Empty state, with the failure of a first question below it.
            Column {
                objectName: "chat.empty"
                visible: panel.turnCount === 0 && !panel.pending
                anchors.centerIn: parent
                width: Math.min(360, parent.width - 48)
                spacing: 12

                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "bubble.left.and.text.bubble.right"
                    size: 22
                    color: Theme.inkThird
                }
                Text {
                    width: parent.width
                    text: "Fai una domanda su questa call \u2014 Nolari risponde in base a note e trascrizione."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.font(13)
                    color: Theme.inkThird
                }
                Text {
                    objectName: "chat.emptyError"
                    width: parent.width
                    visible: panel.errorText !== ""
                    text: panel.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.font(12)
                    color: Theme.recording
                }
            }

            Flickable {
                id: history
                objectName: "chat.history"
                anchors.fill: parent
                visible: panel.turnCount > 0 || panel.pending
                contentWidth: width
                contentHeight: conversation.height + 48
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                onContentHeightChanged: if (panel.followEnd) panel.scrollToEnd()
                onHeightChanged: if (panel.followEnd) panel.scrollToEnd()
                onMovementStarted: panel.followEnd = false
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                NumberAnimation {
                    id: scrollAnimation
                    target: history
                    property: "contentY"
                    duration: Theme.nolariQuickDuration
                    easing: Theme.nolariEasing
                }

                Column {
                    id: conversation
                    x: 24
                    y: 24
                    width: history.width - 48
                    spacing: 12

                    Repeater {
                        id: turnRepeater
                        model: rules.turns

                        // Qt 6.4's linter cannot see this file's ids from an inline delegate.
                        // qmllint disable unqualified
                        ChatBubble {
                            width: conversation.width
                        }
                        // qmllint enable unqualified
                    }

                    Row {
                        objectName: "chat.pending"
                        visible: panel.pending
                        spacing: 8

                        Spinner {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 12
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Sto pensando\u2026"
                            textFormat: Text.PlainText
                            font: Theme.font(12)
                            color: Theme.inkThird
                        }
                    }

                    Text {
                        objectName: "chat.error"
                        visible: panel.errorText !== ""
                        width: parent.width
                        text: panel.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.font(12)
                        color: Theme.recording
                    }

                    Item {
                        objectName: "chat.bottom"
                        width: 1
                        height: 1
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    implicitHeight: inputScroll.height
                    radius: 8
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border

                    // A text field shows its focus however it got it: the caret is there.
                    FocusRing {
                        radius: 10
                        inset: 2
                        shown: input.activeFocus
                    }

                    FontMetrics {
                        id: inputMetrics
                        font: Theme.font(13)
                    }

                    // Grows with the text from one to four lines, then scrolls.
                    ScrollView {
                        id: inputScroll
                        width: parent.width
                        height: Math.min(input.implicitHeight, 4 * inputMetrics.lineSpacing + 14)
                        clip: true

                        TextArea {
                            id: input
                            objectName: "chat.input"
                            topPadding: 7
                            bottomPadding: 7
                            leftPadding: 12
                            rightPadding: 12
                            background: null
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font: Theme.font(13)
                            color: Theme.ink
                            placeholderText: "Chiedi qualcosa su questa call\u2026"
                            placeholderTextColor: Theme.inkThird
                            selectionColor: Theme.accentSoft
                            selectedTextColor: Theme.ink
                            text: rules.input
                            onTextChanged: if (text !== rules.input) rules.input = text
                            // Return sends; Shift+Return starts a new line.
                            Keys.onReturnPressed: event => panel.submit(event)
                            Keys.onEnterPressed: event => panel.submit(event)
                            // Tab moves on (to the send button while it can send) instead of
                            // typing a tab into the question.
                            Keys.onTabPressed: event => panel.moveFocus(input, true)
                            Keys.onBacktabPressed: event => panel.moveFocus(input, false)
                        }
                    }
                }

                AbstractButton {
                    id: sendButton
                    objectName: "chat.send"
                    Layout.alignment: Qt.AlignBottom
                    Layout.bottomMargin: Math.max(0, (inputScroll.height - 30) / 2)
                    implicitWidth: 30
                    implicitHeight: 30
                    enabled: rules.canSend
                    // Tab reaches it after the question field; Space and Return send.
                    focusPolicy: Qt.TabFocus
                    Accessible.name: "Invia domanda"
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: panel.send()

                    // A gap of the background between the ring and the accent.
                    FocusRing {
                        inset: 4
                        radius: height / 2
                        shown: sendButton.visualFocus
                    }

                    background: Item {}
                    contentItem: Item {
                        Icon {
                            objectName: "icon"
                            anchors.centerIn: parent
                            name: "arrow.up.circle.fill"
                            size: 26
                            color: rules.canSend ? Theme.accent : Theme.inkThird
                        }
                    }
                }
            }

            Text {
                Layout.alignment: Qt.AlignRight
                text: "Ctrl+Invio per inviare"
                textFormat: Text.PlainText
                font: Theme.nolariCaption
                color: Theme.inkThird
            }
        }
    }

    function moveFocus(from, forward) {
        const next = from.nextItemInFocusChain(forward);
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
    }

    function submit(event) {
        if (event.modifiers & Qt.ShiftModifier) {
            event.accepted = false;
            return;
        }
        event.accepted = true;
        panel.send();
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: rules.canSend
        onActivated: panel.send()
    }
}
