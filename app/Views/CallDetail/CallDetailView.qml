import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// The detail pane of one stored call: a header with its title, date, the buttons of the current
// tab and the tab switch; then the notes (rendered, or the editor), the transcript or the chat.
// Every rule is in the view model; texts from data are shown as plain text.
Rectangle {
    id: detail

    // The call shown; the host builds a new screen for each call.
    property string callId
    // The screen's rules. Left empty, one is made for `callId` over the application container.
    property CallDetailViewModel viewModel: null
    // The share menu is open: the share button's tooltip gives way to it.
    readonly property bool shareMenuOpen: shareMenu.visible

    color: Theme.bg
    implicitWidth: 720
    implicitHeight: 640

    // While the notes are edited, keys no control takes come here: Escape leaves the editor as
    // "Annulla" does, Ctrl+S saves as "Salva" does.
    property bool closingByKeys: false
    Keys.onPressed: event => {
        if (!detail.viewModel || !detail.viewModel.editing)
            return
        const cancel = event.key === Qt.Key_Escape
        if (!cancel && !event.matches(StandardKey.Save))
            return
        event.accepted = true
        // The focus goes back to "Modifica le note" with its ring, as from the header's buttons.
        detail.closingByKeys = true
        if (cancel)
            detail.viewModel.cancelEdit()
        else
            detail.viewModel.save()
        detail.closingByKeys = false
    }

    Component.onCompleted: {
        if (!viewModel)
            viewModel = DetailModels.callDetail(callId, detail);
        if (viewModel)
            viewModel.load();
    }
    onVisibleChanged: if (visible && viewModel) viewModel.load()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: Theme.panel

            ColumnLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 16
                anchors.bottomMargin: 16
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2

                        Text {
                            id: title
                            objectName: "detail.title"
                            Layout.fillWidth: true
                            text: detail.viewModel ? detail.viewModel.title : "Call"
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.nolariTitle
                            color: Theme.ink
                        }
                        Text {
                            objectName: "detail.date"
                            Layout.fillWidth: true
                            visible: detail.viewModel !== null && detail.viewModel.callLoaded
                            text: detail.viewModel ? detail.viewModel.dateText : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: Theme.font(11)
                            color: Theme.inkThird
                        }
                    }

                    // The buttons of the current tab, centred on the title's line.
                    Row {
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: Math.round((title.height - 30) / 2)
                        spacing: 8

                        Repeater {
                            id: headerButtons
                            model: detail.viewModel ? detail.viewModel.actions : null

                            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
                            // qmllint disable unqualified
                            HeaderButton {
                                id: headerButton
                                menuOpen: headerButton.action === DetailUi.Share && detail.shareMenuOpen
                                onTriggered: action => detail.trigger(action, headerButton)
                            }
                            // qmllint enable unqualified
                        }
                    }
                }

                TabSwitch {
                    objectName: "detail.tabs"
                    Layout.preferredWidth: 320
                    labels: ["Note", "Trascrizione", "Chiedi"]
                    names: ["detail.tab.notes", "detail.tab.transcript", "detail.tab.chat"]
                    current: detail.viewModel ? detail.viewModel.tab : 0
                    onChosen: index => { if (detail.viewModel) detail.viewModel.tab = index; }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: detail.viewModel ? detail.viewModel.tab : 0

            // Notes
            ScrollView {
                id: notesScroll
                objectName: "detail.notesScroll"
                contentWidth: availableWidth
                clip: true

                Column {
                    x: 24
                    width: notesScroll.availableWidth - 48
                    spacing: 0

                    Item { width: 1; height: 24 }

                    Rectangle {
                        visible: detail.viewModel !== null && detail.viewModel.editing
                        width: parent.width
                        height: Math.max(360, editor.implicitHeight)
                        radius: 8
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.border

                        // A text field shows its focus however it got it: the caret is there.
                        FocusRing {
                            radius: 10
                            inset: 2
                            shown: editor.activeFocus
                        }

                        TextArea {
                            id: editor
                            objectName: "detail.editor"
                            anchors.fill: parent
                            padding: 12
                            background: null
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font: Theme.font(13)
                            color: Theme.ink
                            selectionColor: Theme.accentSoft
                            selectedTextColor: Theme.ink
                            text: detail.viewModel ? detail.viewModel.editText : ""
                            onTextChanged: if (detail.viewModel && text !== detail.viewModel.editText) detail.viewModel.editText = text
                            activeFocusOnTab: true
                            TabLeaves.enabled: true
                        }
                    }

                    Row {
                        objectName: "detail.loadError"
                        visible: detail.viewModel !== null && !detail.viewModel.editing && detail.viewModel.loadError !== ""
                        width: parent.width
                        spacing: 6

                        Icon {
                            name: "exclamationmark.triangle.fill"
                            size: 13
                            color: Theme.recording
                            y: 2
                        }
                        Text {
                            width: parent.width - 19
                            text: detail.viewModel ? detail.viewModel.loadError : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.font(13)
                            color: Theme.recording
                        }
                    }

                    MarkdownNotes {
                        objectName: "detail.notes"
                        visible: detail.viewModel !== null && !detail.viewModel.editing && detail.viewModel.noteText !== ""
                        width: parent.width
                        text: detail.viewModel ? detail.viewModel.noteText : ""
                        readOnly: false
                        onToggled: lineIndex => detail.viewModel.toggle(lineIndex)
                    }

                    Text {
                        objectName: "detail.emptyNotes"
                        visible: detail.viewModel !== null && !detail.viewModel.editing && detail.viewModel.noteText === ""
                                 && detail.viewModel.loadError === ""
                        width: parent.width
                        text: "Nessuna nota per questa call. Premi \u201CRigenera\u201D per crearla dalla trascrizione."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.font(13)
                        color: Theme.inkThird
                    }

                    Item { width: 1; height: 24 }
                }
            }

            // Transcript
            ScrollView {
                id: transcriptScroll
                objectName: "detail.transcriptScroll"
                contentWidth: availableWidth
                clip: true

                Column {
                    x: 24
                    width: transcriptScroll.availableWidth - 48
                    spacing: 12

                    Item { width: 1; height: 12 }

                    Text {
                        objectName: "detail.emptyTranscript"
                        visible: detail.viewModel !== null && !detail.viewModel.hasSegments
                        width: parent.width
                        text: "Trascrizione non disponibile per questa call."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.font(13)
                        color: Theme.inkThird
                    }

                    Repeater {
                        model: detail.viewModel ? detail.viewModel.segments : null

                        Column {
                            id: segmentBlock

                            required property string segmentId
                            required property string speakerLabel
                            required property bool isMe
                            required property string text

                            objectName: "detail.segment." + segmentId
                            width: parent.width
                            spacing: 4

                            SpeakerChip {
                                label: segmentBlock.speakerLabel
                                isMe: segmentBlock.isMe
                            }
                            TextEdit {
                                id: segmentText
                                objectName: "text"
                                width: parent.width
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                text: segmentBlock.text
                                font: Theme.font(14)
                                color: Theme.ink
                                selectionColor: Theme.accentSoft
                                selectedTextColor: Theme.ink

                                TextLineSpacing {
                                    document: segmentText.textDocument
                                    extra: 3
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 12 }
                }
            }

            // Chat
            Item {
                // Made each time the tab is shown, so a conversation opens at its top and a
                // half-typed question goes with the tab, as the chat keeps only the turns.
                Loader {
                    id: chatLoader
                    objectName: "detail.chatLoader"
                    anchors.fill: parent
                    active: detail.viewModel !== null && detail.viewModel.chat !== null
                            && detail.viewModel.tab === DetailUi.Chat
                    sourceComponent: ChatPanel {
                        objectName: "detail.chat"
                    }
                    onLoaded: (item as ChatPanel).chat = Qt.binding(() => detail.viewModel ? detail.viewModel.chat : null)
                }

                Connections {
                    target: chatLoader.item as ChatPanel
                    function onAsk(question) { detail.viewModel.ask(question); }
                }

                ColumnLayout {
                    anchors.fill: parent
                    visible: detail.viewModel === null || detail.viewModel.chat === null
                    spacing: 12

                    Item { Layout.fillHeight: true }
                    Text {
                        objectName: "detail.noChat"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Aggiungi la chiave Anthropic in Impostazioni."
                        textFormat: Text.PlainText
                        font: Theme.font(13)
                        color: Theme.inkThird
                    }
                    SecondaryButton {
                        objectName: "detail.openSettings"
                        Layout.alignment: Qt.AlignHCenter
                        text: "Apri Impostazioni"
                        onClicked: detail.viewModel.openSettings()
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }

    function trigger(action, button) {
        if (action === DetailUi.Share)
            shareMenu.openUnder(button);
        else
            detail.viewModel.trigger(action);
    }

    DetailMenu {
        id: shareMenu
        objectName: "detail.shareMenu"
        mailName: "detail.share.email"
        copyName: "detail.share.copy"
        onMail: detail.viewModel.shareByMail()
        onCopy: detail.viewModel.shareCopy()
    }

    function headerButton(action: int): HeaderButton {
        for (let i = 0; i < headerButtons.count; ++i) {
            const button = headerButtons.itemAt(i) as HeaderButton
            if (button && button.action === action)
                return button
        }
        return null
    }
    // The editor opened: the cursor goes there (once it is shown), after the notes' last line.
    function focusEditor() {
        if (detail.viewModel && detail.viewModel.editing) {
            editor.cursorPosition = editor.length
            editor.forceActiveFocus()
        }
    }
    // The editor closed: the focus it had (in the editor, or on "Annulla" or "Salva") goes back to
    // "Modifica le note", which is shown again once the header has followed the model.
    function returnFocusToEdit(reason: int) {
        const edit = detail.headerButton(DetailUi.Edit)
        if (edit && edit.visible)
            edit.takeFocus(reason)
    }

    // The editor takes the cursor when it opens and gives the focus back when it closes, one
    // turn later, once the editor and the header show the new state.
    Connections {
        target: detail.viewModel
        function onEditingChanged() {
            if (detail.viewModel.editing) {
                focusEditorLater.restart()
                return
            }
            const cancel = detail.headerButton(DetailUi.CancelEdit)
            const save = detail.headerButton(DetailUi.Save)
            const byKeys = (cancel && cancel.focused) || (save && save.focused) || detail.closingByKeys
            if (byKeys || editor.activeFocus) {
                returnFocusLater.reason = byKeys ? Qt.TabFocusReason : Qt.OtherFocusReason
                returnFocusLater.restart()
            }
        }
    }
    Timer {
        id: focusEditorLater
        interval: 0
        onTriggered: detail.focusEditor()
    }
    Timer {
        id: returnFocusLater
        property int reason: Qt.OtherFocusReason
        interval: 0
        onTriggered: detail.returnFocusToEdit(reason)
    }

    // The presentations open and close with the model's state; closed in any way, they clear it.
    Connections {
        target: detail.viewModel
        function onActionErrorChanged() { detail.present(errorAlert, detail.viewModel.actionError !== ""); }
        function onConfirmRegenerateChanged() { detail.present(regenerateConfirm, detail.viewModel.confirmRegenerate); }
        function onEmailDraftChanged() { detail.present(emailSheet, detail.viewModel.emailDraft !== null); }
    }

    function present(popup, shown) {
        if (shown)
            popup.open();
        else
            popup.close();
    }

    DetailDialog {
        id: errorAlert
        objectName: "alert.detailError"
        title: "Operazione non riuscita"
        message: detail.viewModel ? detail.viewModel.actionError : ""
        onClosed: if (detail.viewModel) detail.viewModel.dismissError()

        PrimaryButton {
            objectName: "alert.detailError.ok"
            text: "OK"
            onClicked: detail.viewModel.dismissError()
        }
    }

    DetailDialog {
        id: regenerateConfirm
        objectName: "confirm.regenerate"
        title: "Ri-generare le note con l'AI?"
        message: "Le note verranno rigenerate dagli appunti grezzi della call. Le modifiche manuali e le spunte agli action item andranno perse."
        onClosed: if (detail.viewModel) detail.viewModel.dismissRegenerate()

        SecondaryButton {
            objectName: "confirm.regenerate.cancel"
            text: "Annulla"
            onClicked: detail.viewModel.dismissRegenerate()
        }
        SecondaryButton {
            objectName: "confirm.regenerate.confirm"
            text: "Ri-genera (sostituisce le note attuali)"
            destructive: true
            onClicked: detail.viewModel.confirmRegeneration()
        }
    }

    EmailDraftSheet {
        id: emailSheet
        draft: detail.viewModel ? detail.viewModel.emailDraft : null
        onClosed: if (detail.viewModel) detail.viewModel.closeEmailDraft()
    }
}
