import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The main window's content once the application is set up: the sidebar beside the detail of
// the shown call (or the empty detail), the alerts of the library, and the window of the call
// being recorded. The sidebar can be hidden and shown again (the button at the top of the
// detail, or Ctrl+Alt+S).
Rectangle {
    id: library

    // The screen that shows one stored call, built afresh for every call shown; it gets the call
    // as `callId` (upper-case UUID text).
    property url detailSource: Qt.resolvedUrl("../CallDetail/CallDetailView.qml")
    property bool sidebarVisible: true
    readonly property LibraryController controller: controller
    readonly property Item detail: detailLoader.item

    // The account row's "Impostazioni".
    signal openSettings()

    objectName: "library"
    implicitWidth: 860
    implicitHeight: 560
    color: Theme.bg

    LibraryController {
        id: controller
        container: AppContainer
    }

    Component.onCompleted: controller.appeared()

    WindowMinSize {
        minimumWidth: 860
        minimumHeight: 560
    }

    Shortcut {
        sequence: "Ctrl+Alt+S"
        onActivated: library.sidebarVisible = !library.sidebarVisible
    }

    T.SplitView {
        id: split
        objectName: "library.splitter"
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Item {
            implicitWidth: 1
            containmentMask: Item {
                x: -3
                width: 7
                height: split.height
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
            controller: controller
            onOpenSettings: library.openSettings()
        }

        Item {
            id: detailPane
            objectName: "library.detail"
            T.SplitView.fillWidth: true
            T.SplitView.minimumWidth: 400

            EmptyLibraryDetail {
                objectName: "library.empty"
                anchors.fill: parent
                visible: controller.selection === ""
                hasCalls: controller.hasCalls
            }

            Loader {
                id: detailLoader
                objectName: "library.detailContent"
                anchors.fill: parent
                visible: controller.selection !== ""
            }

            SidebarToggle {
                objectName: "library.sidebarToggle"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: 10
                shown: library.sidebarVisible
                onClicked: library.sidebarVisible = !library.sidebarVisible
            }
        }
    }

    // The detail is rebuilt for every call shown, after the event that changed the selection
    // (which may come from inside the old detail).
    function rebuildDetail() {
        detailLoader.source = ""
        if (controller.selection !== "")
            detailLoader.setSource(library.detailSource, { callId: controller.selection })
    }
    Connections {
        target: controller
        function onSelectionChanged() { Qt.callLater(library.rebuildDetail) }
    }

    LibraryAlert {
        objectName: "alert.renameCall"
        shown: controller.renameCallShown
        title: "Rinomina call"
        fieldPlaceholder: "Titolo"
        fieldText: controller.renameText
        actionText: "Salva"
        onFieldEdited: text => controller.renameText = text
        onCancelled: controller.cancelRenameCall()
        onAccepted: controller.saveRenameCall()
    }
    LibraryAlert {
        objectName: "alert.newFolder"
        shown: controller.newFolderShown
        title: "Nuova cartella"
        fieldPlaceholder: "Nome"
        fieldText: controller.newFolderName
        actionText: "Crea"
        onFieldEdited: text => controller.newFolderName = text
        onCancelled: controller.cancelNewFolder()
        onAccepted: controller.createFolder()
    }
    LibraryAlert {
        objectName: "alert.renameFolder"
        shown: controller.renameFolderShown
        title: "Rinomina cartella"
        fieldPlaceholder: "Nome"
        fieldText: controller.folderRenameText
        actionText: "Salva"
        onFieldEdited: text => controller.folderRenameText = text
        onCancelled: controller.cancelRenameFolder()
        onAccepted: controller.saveRenameFolder()
    }
    LibraryAlert {
        objectName: "alert.startError"
        shown: controller.startErrorShown
        title: "Impossibile avviare la call"
        message: controller.startErrorText
        cancelText: "OK"
        onCancelled: controller.dismissStartError()
    }
    LibraryAlert {
        objectName: "alert.deleteCall"
        shown: controller.deleteCallShown
        title: "Eliminare la call?"
        message: controller.deleteCallMessage
        actionText: "Elimina"
        actionDestructive: true
        onCancelled: controller.cancelDeleteCall()
        onAccepted: controller.confirmDeleteCall()
    }
    LibraryAlert {
        objectName: "alert.deleteFolder"
        shown: controller.deleteFolderShown
        title: "Eliminare la cartella?"
        message: controller.deleteFolderMessage
        actionText: "Elimina"
        actionDestructive: true
        onCancelled: controller.cancelDeleteFolder()
        onAccepted: controller.confirmDeleteFolder()
    }
    LibraryAlert {
        objectName: "alert.opError"
        shown: controller.opErrorShown
        title: "Operazione non riuscita"
        message: controller.opErrorText
        cancelText: "OK"
        onCancelled: controller.dismissOpError()
    }
}
