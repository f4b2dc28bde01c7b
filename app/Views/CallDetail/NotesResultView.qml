import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nolari

// The screen that ends a recording: the saved notes, read-only, with copy and "Fatto" (also
// the Return key). It reads the notes once each time it is shown and changes nothing.
Rectangle {
    id: screen

    property string callId
    // The screen's rules. Left empty, one is made for `callId` over the application's library.
    property NotesResultViewModel viewModel: null
    // Whether the entrance has run (check mark and notes fade and rise into place).
    property bool appeared: false

    signal done()

    color: Theme.bg
    implicitWidth: 620
    implicitHeight: 560

    Component.onCompleted: {
        if (!viewModel)
            viewModel = DetailModels.notesResult(callId, screen);
        show();
        focusLater.start();
    }
    // The keyboard goes to "Fatto", with its ring, once the screen is in its window.
    Timer {
        id: focusLater
        interval: 0
        onTriggered: doneButton.forceActiveFocus(Qt.TabFocusReason)
    }
    onVisibleChanged: if (visible) show()

    function show() {
        if (viewModel)
            viewModel.load();
        appeared = true;
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: screen.done()
    }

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

                Icon {
                    objectName: "notesReady.mark"
                    name: "checkmark.circle.fill"
                    size: 20
                    color: Theme.success
                    scale: screen.appeared ? 1 : 0.7
                    opacity: screen.appeared ? 1 : 0
                    Behavior on scale {
                        enabled: !Theme.reduceMotion
                        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
                    }
                    Behavior on opacity {
                        enabled: !Theme.reduceMotion
                        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
                    }
                }
                ColumnLayout {
                    spacing: 1

                    Text {
                        text: "Note pronte"
                        textFormat: Text.PlainText
                        font: Theme.nolariHeading
                        color: Theme.ink
                    }
                    Text {
                        text: "Rilette e pronte da condividere"
                        textFormat: Text.PlainText
                        font: Theme.font(11)
                        color: Theme.inkThird
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        ScrollView {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            Item {
                width: content.availableWidth
                implicitHeight: body.height + 48

                Item {
                    id: body
                    x: 24
                    y: 24
                    width: parent.width - 48
                    height: screen.viewModel && screen.viewModel.loadError !== "" ? errorRow.height
                            : screen.viewModel && screen.viewModel.hasRawText ? notes.height : loadingRow.height + 32

                    Row {
                        id: errorRow
                        objectName: "notesReady.error"
                        visible: screen.viewModel !== null && screen.viewModel.loadError !== ""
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
                            text: screen.viewModel ? screen.viewModel.loadError : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.font(13)
                            color: Theme.recording
                        }
                    }

                    MarkdownNotes {
                        id: notes
                        objectName: "notesReady.notes"
                        visible: screen.viewModel !== null && screen.viewModel.loadError === "" && screen.viewModel.hasRawText
                        width: parent.width
                        text: screen.viewModel ? screen.viewModel.rawText : ""
                        readOnly: true
                        opacity: screen.appeared ? 1 : 0
                        transform: Translate {
                            y: screen.appeared ? 0 : 6
                            Behavior on y {
                                enabled: !Theme.reduceMotion
                                NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
                            }
                        }
                        Behavior on opacity {
                            enabled: !Theme.reduceMotion
                            NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
                        }
                    }

                    Row {
                        id: loadingRow
                        objectName: "notesReady.loading"
                        visible: screen.viewModel === null || (screen.viewModel.loadError === "" && !screen.viewModel.hasRawText)
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 32
                        spacing: 8

                        Spinner {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 14
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Carico le note\u2026"
                            textFormat: Text.PlainText
                            font: Theme.font(13)
                            color: Theme.inkSecond
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 24
            color: Theme.panel

            RowLayout {
                id: footerRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 12
                anchors.bottomMargin: 12

                SecondaryButton {
                    objectName: "notesReady.copy"
                    text: screen.viewModel && screen.viewModel.copied ? "Copiato" : "Copia"
                    iconName: screen.viewModel && screen.viewModel.copied ? "checkmark" : "doc.on.doc"
                    enabled: screen.viewModel !== null && screen.viewModel.hasRawText
                    onClicked: screen.viewModel.copy()
                }
                Item { Layout.fillWidth: true }
                PrimaryButton {
                    id: doneButton
                    objectName: "notesReady.done"
                    text: "Fatto"
                    onClicked: screen.done()
                }
            }
        }
    }
}
