import QtQuick
import QtQuick.Layouts
import Nolari

// "Trascrizione": the key terms (saved with "Salva" or Return), the default template and the
// switches of the coach, echo cancellation and live notes, which are written at once. The field
// shows the stored key terms each time the tab comes on screen. The save row stays in sight at
// the page's bottom while the rest scrolls.
SettingsPage {
    id: tab

    required property TranscriptionTabModel model
    property bool shown: false

    columnSpacing: 16

    onShownChanged: if (shown) model.reload()
    Component.onCompleted: if (shown) model.reload()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SectionTitle { text: "Termini chiave" }
        Hint {
            Layout.fillWidth: true
            text: "Nomi propri, brand o gergo ricorrenti — Deepgram li riconoscerà con priorità, migliorando la trascrizione. Separali con la virgola."
        }
        NolariFieldStyle {
            objectName: "keytermsField"
            Layout.fillWidth: true
            placeholderText: "es. Velzio, Fiume Corse, Ferrandolli"
            text: tab.model.keytermsText
            onTextEdited: tab.model.keytermsText = text
            onAccepted: tab.model.save()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SectionTitle { text: "Template di default" }
        Hint {
            Layout.fillWidth: true
            text: "Il tipo di call preselezionato quando avvii una nuova registrazione con Ctrl+N o da un meeting in calendario."
        }
        TemplatePicker {
            objectName: "templatePicker"
            Layout.maximumWidth: 220
            Layout.preferredWidth: 220
            model: tab.model.templateChoices
            currentIndex: tab.model.defaultTemplateIndex
            onActivated: index => tab.model.chooseDefaultTemplate(index)
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SettingsSwitch {
            objectName: "coachSwitch"
            Layout.fillWidth: true
            text: "Coach proattivo"
            checked: tab.model.proactiveCoach
            onToggled: tab.model.proactiveCoach = checked
        }
        Hint {
            Layout.fillWidth: true
            text: "Suggerimenti automatici dopo che ha parlato l'interlocutore."
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SettingsSwitch {
            objectName: "echoSwitch"
            Layout.fillWidth: true
            text: "Cancellazione eco (altoparlante)"
            checked: tab.model.echoCancellation
            onToggled: tab.model.echoCancellation = checked
        }
        Hint {
            Layout.fillWidth: true
            text: "Attivala SOLO se ascolti la call in altoparlante e la voce dell'interlocutore finisce sotto \"Io\". Attenzione: mentre registri abbassa il volume del microfono anche per l'app della call."
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SettingsSwitch {
            objectName: "liveNotesSwitch"
            Layout.fillWidth: true
            text: "Note in tempo reale"
            checked: tab.model.realtimeNotes
            onToggled: tab.model.realtimeNotes = checked
        }
        Hint {
            Layout.fillWidth: true
            text: "Durante la call, un'anteprima delle note si aggiorna da sola. Usa il modello a intervalli (ha un costo)."
        }
    }

    footer: RowLayout {
        Layout.fillWidth: true
        spacing: 8

        SavedLabel {
            objectName: "keytermsSaved"
            shown: tab.model.saved
        }
        Item { Layout.fillWidth: true }
        PrimaryButton {
            objectName: "keytermsSaveButton"
            text: "Salva"
            onClicked: tab.model.save()
        }
    }
}
