import QtQuick
import QtQuick.Window
import Nolari

// The one settings window; the shell creates it on first use and shows the same one again. Its
// content is built anew each time it is shown, so it opens on the first tab with empty fields,
// and goes when the window closes.
Window {
    id: window

    // The view models; left empty, each opening makes them over the application container.
    property SettingsModels models: null
    // The tab bar over the 500 × 450 pages.
    readonly property int barHeight: 62

    objectName: "settingsWindow"
    title: "Impostazioni"
    width: 500
    height: barHeight + 450
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.bg

    // The question about text typed and not saved is open.
    property bool askingToClose: false
    readonly property SettingsModels shownModels: content.item ? (content.item as SettingsView).models : null
    readonly property bool unsavedKeyterms: window.shownModels !== null && window.shownModels.transcription.hasUnsavedKeyterms
    readonly property bool unsavedTemplate: window.shownModels !== null && window.shownModels.templates.hasUnsavedForm

    // Typed key terms and a typed template are never dropped without a word: closing asks first.
    onClosing: close => {
        if (window.unsavedKeyterms || window.unsavedTemplate) {
            close.accepted = false
            window.askingToClose = true
        }
    }

    Loader {
        id: content
        objectName: "settingsContent"
        anchors.fill: parent
        active: window.visible
        // Keys no control takes come here: Escape and Ctrl+W close the window as its close
        // button does (asking first about typed text). A menu or a question open on top takes
        // its Escape itself.
        focus: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape || event.matches(StandardKey.Close)) {
                event.accepted = true
                window.close()
            }
        }
        // Qt 6.4's linter cannot see this file's ids from an inline component.
        // qmllint disable unqualified
        sourceComponent: SettingsView {
            id: view
            barHeight: window.barHeight
            models: window.models ? window.models : ScreenModels.settings(view)
        }
        // qmllint enable unqualified
    }

    LibraryAlert {
        objectName: "alert.unsavedEdits"
        shown: window.askingToClose
        title: window.unsavedTemplate ? "Salvare le modifiche?" : "Salvare i termini chiave?"
        message: window.unsavedTemplate ? "Se non le salvi, le modifiche andranno perse."
                                        : "Se non li salvi, i termini chiave scritti andranno persi."
        otherText: "Non salvare"
        // A template without a name cannot be added: then only "Annulla" (back to the form) or
        // "Non salvare".
        actionText: !window.unsavedTemplate || window.shownModels.templates.canSave ? "Salva" : ""
        onCancelled: window.askingToClose = false
        onOther: {
            window.askingToClose = false
            if (window.unsavedKeyterms)
                window.shownModels.transcription.reload()
            if (window.unsavedTemplate)
                window.shownModels.templates.resetForm()
            window.close()
        }
        onAccepted: {
            window.askingToClose = false
            if (window.unsavedKeyterms)
                window.shownModels.transcription.save()
            if (window.unsavedTemplate)
                window.shownModels.templates.commit()
            window.close()
        }
    }
}
