import QtQuick
import QtQuick.Layouts
import Nolari

// The encrypted sync: the part for the controller's state (set up with a new passphrase, unlock
// with the existing one, or the status with "Sincronizza ora" and "Disattiva qui"), the busy line
// and the controller's error. The passphrase fields submit nothing on Return.
ColumnLayout {
    id: section

    required property SyncSectionModel model
    readonly property int part: model.part

    spacing: 8

    SectionTitle { text: "Sync cloud" }

    // Unavailable
    Hint {
        objectName: "unavailableCaption"
        Layout.fillWidth: true
        visible: section.part === SyncSectionModel.Unavailable
        text: "Non disponibile: serve l'accesso e la configurazione del cloud."
    }

    // Needs set-up
    Hint {
        objectName: "setupCaption"
        Layout.fillWidth: true
        visible: section.part === SyncSectionModel.NeedsSetup
        text: "Le tue note restano sul computer. Attiva il sync per ritrovarle su più dispositivi, cifrate con una passphrase che conosci solo tu. Se la perdi, le note sul cloud non sono recuperabili."
    }
    NolariFieldStyle {
        objectName: "passphraseField"
        Layout.fillWidth: true
        Layout.maximumWidth: 320
        visible: section.part === SyncSectionModel.NeedsSetup
        verticalPadding: 8
        echoMode: TextInput.Password
        placeholderText: "Scegli una passphrase (min 8)"
        text: section.model.passphrase
        onTextEdited: section.model.passphrase = text
    }
    NolariFieldStyle {
        objectName: "confirmField"
        Layout.fillWidth: true
        Layout.maximumWidth: 320
        visible: section.part === SyncSectionModel.NeedsSetup
        verticalPadding: 8
        echoMode: TextInput.Password
        placeholderText: "Conferma passphrase"
        text: section.model.confirm
        onTextEdited: section.model.confirm = text
    }
    PrimaryButton {
        objectName: "activateButton"
        visible: section.part === SyncSectionModel.NeedsSetup
        text: "Attiva sync"
        enabled: section.model.canActivate
        onClicked: section.model.activate()
    }

    // Locked
    Hint {
        objectName: "lockedCaption"
        Layout.fillWidth: true
        visible: section.part === SyncSectionModel.Locked
        text: "Sync già attivo sul tuo account. Inserisci la passphrase per sbloccarlo su questo dispositivo."
    }
    NolariFieldStyle {
        objectName: "unlockField"
        Layout.fillWidth: true
        Layout.maximumWidth: 320
        visible: section.part === SyncSectionModel.Locked
        verticalPadding: 8
        echoMode: TextInput.Password
        placeholderText: "Inserisci la passphrase"
        text: section.model.passphrase
        onTextEdited: section.model.passphrase = text
    }
    PrimaryButton {
        objectName: "unlockButton"
        visible: section.part === SyncSectionModel.Locked
        text: "Sblocca"
        enabled: section.model.canUnlock
        onClicked: section.model.unlock()
    }

    // Ready
    RowLayout {
        objectName: "statusLine"
        visible: section.part === SyncSectionModel.Ready
        spacing: 8

        Row {
            Layout.alignment: Qt.AlignVCenter
            spacing: 5

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.icloud"
                size: 12
                color: Theme.success
            }
            Text {
                objectName: "statusLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: "Attivo su questo computer"
                textFormat: Text.PlainText
                font: Theme.font(12, Font.Medium)
                color: Theme.success
            }
        }
        Text {
            objectName: "statusSuffix"
            Layout.alignment: Qt.AlignVCenter
            visible: text !== ""
            text: section.model.statusSuffix
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.inkThird
        }
    }
    RowLayout {
        objectName: "readyButtons"
        visible: section.part === SyncSectionModel.Ready
        spacing: 12

        SecondaryButton {
            objectName: "syncNowButton"
            text: "Sincronizza ora"
            enabled: section.model.canSyncNow
            onClicked: section.model.syncNow()
        }
        SecondaryButton {
            objectName: "deactivateButton"
            text: "Disattiva qui"
            destructive: true
            onClicked: section.model.deactivate()
        }
    }

    RowLayout {
        objectName: "busyLine"
        visible: section.model.showsBusy
        spacing: 8

        Spinner {
            Layout.alignment: Qt.AlignVCenter
            size: 14
            color: Theme.inkThird
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            text: "Sincronizzo…"
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.inkThird
        }
    }

    InlineError {
        objectName: "syncError"
        Layout.fillWidth: true
        text: section.model.errorText
        shown: section.model.hasError
    }
}
