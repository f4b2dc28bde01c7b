import QtQuick
import QtQuick.Window
import Nolari

// The window of one recording, opened by the library for an active call over its controller
// (see LiveCallController.h for the host's side). It starts the recording when first shown,
// shows the recording window, then the notes-ready screen or an end notice, and while the call
// is recorded or its notes are written it refuses Escape and the close button. When it goes
// away, by any path, it tells the controller once and emits finished().
Window {
    id: window

    required property LiveCallController controller

    signal finished()

    // The shown content follows the controller's one step later, so a button never goes away
    // inside its own click.
    property int content: LiveCallController.RecordingScreen
    property bool started: false
    property bool gone: false
    property bool dismissing: false

    objectName: "liveCall.dialog"
    title: controller ? controller.title : ""
    flags: Qt.Dialog
    modality: Qt.WindowModal
    color: Theme.bg
    width: 1040
    height: 560
    minimumWidth: sizeFor(content).width
    minimumHeight: sizeFor(content).height

    function sizeFor(content: int): size {
        switch (content) {
        case LiveCallController.RecordingScreen:
            return Qt.size(1040, 520)
        case LiveCallController.NotesReadyScreen:
            return Qt.size(520, 480)
        default:
            return Qt.size(440, 320)
        }
    }
    // The size a content opens with.
    function idealSizeFor(content: int): size {
        switch (content) {
        case LiveCallController.RecordingScreen:
            return Qt.size(1040, 560)
        case LiveCallController.NotesReadyScreen:
            return Qt.size(620, 560)
        default:
            return Qt.size(440, 320)
        }
    }

    function followContent() {
        if (window.gone || window.content === window.controller.content)
            return
        window.content = window.controller.content
        const ideal = idealSizeFor(window.content)
        window.width = ideal.width
        window.height = ideal.height
    }

    // Programmatic: always allowed.
    function dismiss() {
        window.dismissing = true
        window.close()
    }

    function leave() {
        if (window.gone)
            return
        window.gone = true
        window.controller.viewDisappeared()
        // Nothing of the window reads the controller once it has gone (the host may let go of
        // it at once); the content goes one turn later, outside the click that closed it.
        unload.start()
        window.finished()
    }

    onVisibleChanged: {
        if (visible && !started) {
            started = true
            controller.begin()
        } else if (!visible && started) {
            leave()
        }
    }
    onClosing: close => close.accepted = window.dismissing || window.controller.canDismiss
    Component.onDestruction: {
        if (started && !gone && controller) {
            gone = true
            controller.viewDisappeared()
        }
    }

    Connections {
        target: window.controller
        function onPhaseChanged() {
            if (!window.gone)
                follow.restart()
        }
        function onDismissRequested() { window.dismiss() }
    }

    Timer {
        id: unload
        interval: 0
        onTriggered: page.active = false
    }
    Timer {
        id: follow
        interval: 0
        onTriggered: window.followContent()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (window.controller.canDismiss)
                window.dismiss()
        }
    }

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: {
            switch (window.content) {
            case LiveCallController.RecordingScreen:
                return recordingPage
            case LiveCallController.NotesReadyScreen:
                return notesReadyPage
            case LiveCallController.SavedNotice:
                return savedPage
            default:
                return errorPage
            }
        }
        onLoaded: {
            if (Theme.reduceMotion)
                return
            item.opacity = 0
            fadeIn.restart()
        }

        NumberAnimation {
            id: fadeIn
            target: page.item
            property: "opacity"
            to: 1
            duration: Theme.nolariDuration
            easing: Theme.nolariEasing
        }
    }

    LibraryAlert {
        objectName: "alert.closeUnsaved"
        shown: window.controller ? window.controller.closeConfirmationShown : false
        title: "Chiudere senza salvare?"
        message: window.controller ? window.controller.closeConfirmationText : ""
        actionText: "Chiudi senza salvare"
        actionDestructive: true
        onCancelled: window.controller.cancelCloseAfterError()
        onAccepted: window.controller.confirmCloseAfterError()
    }

    // Qt 6.4's linter cannot see this file's ids from an inline component.
    // qmllint disable unqualified
    Component {
        id: recordingPage
        LiveRecordingView {
            controller: window.controller
        }
    }
    Component {
        id: notesReadyPage
        NotesResultView {
            callId: window.controller.callIDText
            onDone: window.controller.done()
        }
    }
    Component {
        id: savedPage
        NoticeView {
            icon: "checkmark.circle.fill"
            tint: Theme.success
            title: "Nota salvata"
            actionText: "Fatto"
            onAction: window.controller.done()
        }
    }
    Component {
        id: errorPage
        NoticeView {
            icon: "exclamationmark.triangle.fill"
            tint: Theme.recording
            title: "Qualcosa è andato storto"
            message: window.controller.noticeMessage
            // After a failed save "Riprova" is the default action, "Chiudi" stands beside it.
            actionText: window.controller.canRetry ? "Riprova" : "Chiudi"
            secondaryText: window.controller.canRetry ? "Chiudi" : ""
            onAction: window.controller.canRetry ? window.controller.retrySave()
                                                 : window.controller.closeAfterError()
            onSecondaryAction: window.controller.closeAfterError()
        }
    }
    // qmllint enable unqualified
}
