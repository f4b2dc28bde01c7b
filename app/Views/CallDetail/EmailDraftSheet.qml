import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The drafted follow-up e-mail over the detail: subject and body (selectable, not editable) and
// the actions copy, open in the mail client, share and close. Closed in any way, `closed` lets
// the detail drop the draft.
T.Popup {
    id: sheet

    property EmailDraftModel draft

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(480, Math.min(560, (parent ? parent.width : 560) - 48))
    height: Math.max(420, Math.min(480, (parent ? parent.height : 480) - 48))
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape

    T.Overlay.modal: Rectangle {
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.45) : Qt.rgba(0, 0, 0, 0.2)
    }

    background: Rectangle {
        radius: 12
        color: Theme.bg
        border.width: 1
        border.color: Theme.border
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 12

            Text {
                text: "Email di follow-up"
                textFormat: Text.PlainText
                font: Theme.font(15, Font.DemiBold)
                color: Theme.ink
            }
            TextEdit {
                objectName: "email.subject"
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: sheet.draft ? sheet.draft.subject : ""
                font: Theme.font(13, Font.Bold)
                color: Theme.ink
                selectionColor: Theme.accentSoft
                selectedTextColor: Theme.ink
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        ScrollView {
            id: bodyScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            TextEdit {
                id: body
                objectName: "email.body"
                x: 24
                y: 24
                width: bodyScroll.availableWidth - 48
                height: implicitHeight + 24
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: sheet.draft ? sheet.draft.body : ""
                font: Theme.font(13)
                color: Theme.ink
                selectionColor: Theme.accentSoft
                selectedTextColor: Theme.ink

                TextLineSpacing {
                    document: body.textDocument
                    extra: 3
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 8

            SecondaryButton {
                objectName: "email.copy"
                text: sheet.draft && sheet.draft.copied ? "Copiato" : "Copia"
                onClicked: sheet.draft.copy()
            }
            SecondaryButton {
                objectName: "email.openInMail"
                text: "Apri in Mail"
                onClicked: sheet.draft.openInMail()
            }
            SecondaryButton {
                id: shareButton
                objectName: "email.share"
                text: "Condividi"
                onClicked: shareMenu.popup(shareButton, 0, shareButton.height + 4)
            }
            Item { Layout.fillWidth: true }
            PrimaryButton {
                objectName: "email.close"
                text: "Chiudi"
                onClicked: sheet.close()
            }
        }
    }

    DetailMenu {
        id: shareMenu
        mailName: "email.share.email"
        copyName: "email.share.copy"
        onMail: sheet.draft.shareByMail()
        onCopy: sheet.draft.shareCopy()
    }
}
