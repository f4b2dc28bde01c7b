import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The user's rough notes: an editor over the session's notes with its placeholder while they are
// empty, and, once a live preview has arrived (and while live notes are on), the preview below a
// divider, read-only, at most 200 px high, with a spinner while a newer one is being written.
// Once the recording has started the editor has the keyboard; Tab reaches it and leaves it.
Item {
    id: pane

    required property LiveCallController controller
    readonly property bool takesKeyboard: controller.notesTakeKeyboard

    onTakesKeyboardChanged: if (takesKeyboard) editor.forceActiveFocus()
    Component.onCompleted: if (takesKeyboard) editor.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        PaneTitle {
            text: "Appunti"
            iconName: "square.and.pencil"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Around the notes while they have the keyboard (the caret is there).
            FocusRing {
                radius: 6
                shown: editor.activeFocus
            }

            Text {
                objectName: "live.notesPlaceholder"
                x: 5
                y: 8
                width: parent.width - 10
                visible: pane.controller.bullets === ""
                text: "Scrivi qui due righe durante la call — Nolari le completerà con la trascrizione."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.font(13)
                color: Theme.inkThird
            }

            Flickable {
                id: flick
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: editor.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: LiveScrollBar {}

                TextEdit {
                    id: editor
                    objectName: "live.notesEditor"
                    width: flick.width
                    height: Math.max(flick.height, implicitHeight)
                    topPadding: 8
                    leftPadding: 5
                    rightPadding: 5
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    persistentSelection: true
                    activeFocusOnTab: true
                    TabLeaves.enabled: true
                    font: Theme.font(13)
                    color: Theme.ink
                    selectionColor: Theme.accentSoft
                    selectedTextColor: Theme.ink
                    text: pane.controller.bullets

                    // Three pixels between lines, as in the transcript.
                    TextLineSpacing {
                        document: editor.textDocument
                        extra: 3
                    }

                    // Every keystroke goes to the session; a change made there (the start clears
                    // the notes) comes back here without echoing.
                    onTextChanged: {
                        if (text !== pane.controller.bullets)
                            pane.controller.bullets = text
                    }
                    Connections {
                        target: pane.controller
                        function onBulletsChanged() {
                            if (editor.text !== pane.controller.bullets)
                                editor.text = pane.controller.bullets
                        }
                    }
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < flick.contentY)
                            flick.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                            flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            visible: preview.visible
            color: Theme.border
        }

        ColumnLayout {
            id: preview
            objectName: "live.preview"
            Layout.fillWidth: true
            visible: pane.controller.previewShown
            spacing: 8
            // Each new preview fades in.
            opacity: 1

            Connections {
                target: pane.controller
                function onPreviewNotesChanged() {
                    if (Theme.reduceMotion || !preview.visible)
                        return
                    preview.opacity = 0
                    previewFade.restart()
                }
            }
            NumberAnimation {
                id: previewFade
                target: preview
                property: "opacity"
                to: 1
                duration: Theme.nolariDuration
                easing: Theme.nolariEasing
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                PaneTitle {
                    text: "Note · anteprima"
                    iconName: "sparkles"
                }
                Item { Layout.fillWidth: true }
                Spinner {
                    objectName: "live.previewSpinner"
                    size: 12
                    visible: pane.controller.previewRunning
                }
            }

            Flickable {
                id: previewFlick
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(200, previewText.implicitHeight)
                clip: true
                contentWidth: width
                contentHeight: previewText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: LiveScrollBar {}

                // Read-only: its tick boxes show their state and take no clicks.
                MarkdownNotes {
                    id: previewText
                    objectName: "live.previewText"
                    width: previewFlick.width - 10
                    text: pane.controller.previewNotes
                    readOnly: true
                }
            }
        }
    }
}
