import QtQuick
import QtQuick.Templates as T
import Nolari

// The main window's content once the application is set up: the sidebar beside the detail of
// the shown call (or the empty detail), the alerts of the library, and the window of the call
// being recorded. The sidebar can be hidden and shown again (the tab on its edge, or
// Ctrl+Alt+S); Ctrl+F goes to its search field.
Rectangle {
    id: library

    // The screen that shows one stored call, built afresh for every call shown; it gets the call
    // as `callId` (upper-case UUID text).
    property url detailSource: Qt.resolvedUrl("../CallDetail/CallDetailView.qml")
    property bool sidebarVisible: true
    readonly property LibraryController controller: libraryController

    // The account row's "Impostazioni" and the primary menu's.
    signal openSettings()
    // The primary menu's "Guida di Nolari" and "Esci da Nolari".
    signal openHelp()
    signal quitRequested()

    objectName: "library"
    implicitWidth: 860
    implicitHeight: 560
    color: Theme.bg

    LibraryController {
        id: libraryController
        container: AppContainer
    }

    Component.onCompleted: libraryController.appeared()

    // A menu or the settings window that closes gives the focus back with its ring.
    FocusKeeper {}

    WindowMinSize {
        minimumWidth: 860
        minimumHeight: 560
    }

    Shortcut {
        sequence: "Ctrl+Alt+S"
        onActivated: library.sidebarVisible = !library.sidebarVisible
    }
    // The find key: to the search field, shown if the sidebar was hidden.
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            library.sidebarVisible = true
            sidebar.focusSearch()
        }
    }

    T.SplitView {
        objectName: "library.splitter"
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Item {
            implicitWidth: 1
            containmentMask: Item {
                x: -3
                width: 7
                height: parent ? parent.height : 0
            }

            Rectangle {
                anchors.fill: parent
                color: Theme.border
            }
        }

        LibrarySidebar {
            id: sidebar
            objectName: "library.sidebar"
            visible: library.sidebarVisible
            T.SplitView.minimumWidth: 240
            T.SplitView.preferredWidth: 270
            T.SplitView.maximumWidth: 320
            controller: libraryController
            onOpenSettings: library.openSettings()
            // The command only raises the request, as Ctrl+N does; the controller starts the call.
            onNewCallCommand: AppContainer.newCallRequested = true
            onOpenHelp: library.openHelp()
            onQuitRequested: library.quitRequested()
        }

        Item {
            objectName: "library.detail"
            T.SplitView.fillWidth: true
            T.SplitView.minimumWidth: 400

            EmptyLibraryDetail {
                objectName: "library.empty"
                anchors.fill: parent
                visible: libraryController.selection === ""
                hasCalls: libraryController.hasCalls
            }

            Loader {
                id: detailLoader
                objectName: "library.detailContent"
                anchors.fill: parent
                visible: libraryController.selection !== ""
            }

            SidebarToggle {
                objectName: "library.sidebarToggle"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                shown: library.sidebarVisible
                onClicked: library.sidebarVisible = !library.sidebarVisible
            }
        }
    }

    // The detail is rebuilt for every call shown, after the event that changed the selection
    // (which may come from inside the old detail).
    function rebuildDetail() {
        detailLoader.source = ""
        if (libraryController.selection !== "")
            detailLoader.setSource(library.detailSource, { callId: libraryController.selection })
    }
    Timer {
        id: rebuildLater
        interval: 0
        onTriggered: library.rebuildDetail()
    }
    Connections {
        target: libraryController
        function onSelectionChanged() { rebuildLater.restart() }
        function onActiveCallChanged() {
            if (libraryController.recording)
                library.openRecording()
        }
    }

    // The window of the call being recorded: one per recording, over the main window. When it
    // has gone (its controller told), the library lets the recording go and shows the newest call.
    function openRecording() {
        const window = recordingWindow.createObject(library, {
            controller: libraryController.recording,
            transientParent: library.Window.window
        })
        window.finished.connect(() => {
            window.destroy()
            libraryController.callFinished()
        })
        window.show()
    }
    Component {
        id: recordingWindow
        LiveCallWindow {}
    }

    LibraryAlert {
        objectName: "alert.renameCall"
        shown: libraryController.renameCallShown
        title: "Rinomina call"
        fieldPlaceholder: "Titolo"
        fieldText: libraryController.renameText
        actionText: "Salva"
        onFieldEdited: text => libraryController.renameText = text
        onCancelled: libraryController.cancelRenameCall()
        onAccepted: libraryController.saveRenameCall()
    }
    LibraryAlert {
        objectName: "alert.newFolder"
        shown: libraryController.newFolderShown
        title: "Nuova cartella"
        fieldPlaceholder: "Nome"
        fieldText: libraryController.newFolderName
        actionText: "Crea"
        onFieldEdited: text => libraryController.newFolderName = text
        onCancelled: libraryController.cancelNewFolder()
        onAccepted: libraryController.createFolder()
    }
    LibraryAlert {
        objectName: "alert.renameFolder"
        shown: libraryController.renameFolderShown
        title: "Rinomina cartella"
        fieldPlaceholder: "Nome"
        fieldText: libraryController.folderRenameText
        actionText: "Salva"
        onFieldEdited: text => libraryController.folderRenameText = text
        onCancelled: libraryController.cancelRenameFolder()
        onAccepted: libraryController.saveRenameFolder()
    }
    LibraryAlert {
        objectName: "alert.startError"
        shown: libraryController.startErrorShown
        title: "Impossibile avviare la call"
        message: libraryController.startErrorText
        cancelText: "OK"
        onCancelled: libraryController.dismissStartError()
    }
    LibraryAlert {
        objectName: "alert.deleteCall"
        shown: libraryController.deleteCallShown
        title: "Eliminare la call?"
        message: libraryController.deleteCallMessage
        actionText: "Elimina"
        actionDestructive: true
        onCancelled: libraryController.cancelDeleteCall()
        onAccepted: libraryController.confirmDeleteCall()
    }
    LibraryAlert {
        objectName: "alert.deleteFolder"
        shown: libraryController.deleteFolderShown
        title: "Eliminare la cartella?"
        message: libraryController.deleteFolderMessage
        actionText: "Elimina"
        actionDestructive: true
        onCancelled: libraryController.cancelDeleteFolder()
        onAccepted: libraryController.confirmDeleteFolder()
    }
    LibraryAlert {
        objectName: "alert.leaveEdits"
        shown: libraryController.leaveEditsShown
        title: libraryController.leaveEditsTitle
        message: "Se non le salvi, le modifiche andranno perse."
        otherText: "Non salvare"
        actionText: "Salva"
        onCancelled: libraryController.stayInEditor()
        onOther: libraryController.discardEditsAndLeave()
        onAccepted: libraryController.saveEditsAndLeave()
    }
    LibraryAlert {
        objectName: "alert.opError"
        shown: libraryController.opErrorShown
        title: "Operazione non riuscita"
        message: libraryController.opErrorText
        cancelText: "OK"
        onCancelled: libraryController.dismissOpError()
    }
    LibraryAlert {
        objectName: "alert.recovered"
        shown: libraryController.recoveredShown
        title: libraryController.recoveredTitle
        message: libraryController.recoveredText
        cancelText: "OK"
        onCancelled: libraryController.dismissRecovered()
    }
}
