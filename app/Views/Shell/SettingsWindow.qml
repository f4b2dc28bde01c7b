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

    // The question about key terms typed and not saved is open.
    property bool askingToClose: false
    readonly property SettingsModels shownModels: content.item ? (content.item as SettingsView).models : null

    // Typed key terms are never dropped without a word: closing asks first.
    onClosing: close => {
        if (window.shownModels && window.shownModels.transcription.hasUnsavedKeyterms) {
            close.accepted = false
            window.askingToClose = true
        }
    }

    Loader {
        id: content
        objectName: "settingsContent"
        anchors.fill: parent
        active: window.visible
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
        objectName: "alert.unsavedKeyterms"
        shown: window.askingToClose
        title: "Salvare i termini chiave?"
        message: "Se non li salvi, i termini chiave scritti andranno persi."
        otherText: "Non salvare"
        actionText: "Salva"
        onCancelled: window.askingToClose = false
        onOther: {
            window.askingToClose = false
            if (window.shownModels)
                window.shownModels.transcription.reload()
            window.close()
        }
        onAccepted: {
            window.askingToClose = false
            if (window.shownModels)
                window.shownModels.transcription.save()
            window.close()
        }
    }
}
