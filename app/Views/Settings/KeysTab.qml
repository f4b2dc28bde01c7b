import QtQuick
import QtQuick.Layouts
import Nolari

// "Chiavi API": the proxy switch with this month's usage while the proxy is on, then new
// Deepgram and Anthropic keys for the system's keyring. Keys are written only by "Salva".
// The page scrolls: with the usage section shown, the key fields would not fit otherwise; the
// save row stays in sight at the page's bottom.
SettingsPage {
    id: tab

    required property KeysTabModel model
    // Makes the usage section's store (owned by the section).
    required property SettingsModels models

    columnSpacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SettingsSwitch {
            objectName: "proxySwitch"
            Layout.fillWidth: true
            text: "Usa il proxy Nolari (chiavi sul server)"
            checked: tab.model.proxyOn
            onToggled: tab.model.proxyOn = checked
        }
        Hint {
            Layout.fillWidth: true
            text: "Trascrizione (Deepgram) e note (Anthropic) passano dal server Nolari: non servono le tue chiavi API. Autentichi con il tuo accesso; le chiavi restano sul server."
        }
        Loader {
            objectName: "usageLoader"
            Layout.fillWidth: true
            Layout.topMargin: 4
            active: tab.model.proxyOn
            visible: active
            // Qt 6.4's linter cannot see this file's ids from an inline component.
            // qmllint disable unqualified
            sourceComponent: UsageSection {
                id: usage
                objectName: "usageSection"
                store: tab.models.makeUsageStore(usage)
            }
            // qmllint enable unqualified
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }

    Hint {
        Layout.fillWidth: true
        text: "Lascia vuoto un campo per non modificare la chiave esistente. Le chiavi restano nel portachiavi di sistema."
    }

    KeyEntry {
        objectName: "deepgramEntry"
        Layout.fillWidth: true
        title: "Deepgram (trascrizione)"
        link: tab.model.deepgramConsoleUrl
        placeholder: "Nuova Deepgram API key"
        text: tab.model.deepgramKey
        onTextEdited: text => tab.model.deepgramKey = text
    }
    KeyEntry {
        objectName: "anthropicEntry"
        Layout.fillWidth: true
        title: "Anthropic (note)"
        link: tab.model.anthropicKeysUrl
        placeholder: "Nuova Anthropic API key"
        text: tab.model.anthropicKey
        onTextEdited: text => tab.model.anthropicKey = text
    }

    Text {
        objectName: "keyError"
        Layout.fillWidth: true
        visible: tab.model.hasKeyError
        text: tab.model.keyError
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: Theme.recording
        wrapMode: Text.Wrap
    }

    footer: RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SavedLabel {
            objectName: "keysSaved"
            shown: tab.model.saved
        }
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "keysSaveButton"
            text: "Salva"
            enabled: tab.model.canSave
            onClicked: tab.model.save()
        }
    }
}
