import QtQuick
import QtQuick.Controls
import Nolari

ApplicationWindow {
    id: window

    objectName: "mainWindow"
    title: "Nolari"
    width: 1100
    height: 720
    minimumWidth: 720
    minimumHeight: 480
    visible: true
    color: Theme.bg
    font.family: Theme.fontFamily

    RootView {
        anchors.fill: parent
    }

    // The application's commands: there is no menu bar, so the shortcuts stand alone and work
    // from every window.
    Shortcut {
        sequence: "Ctrl+N"
        context: Qt.ApplicationShortcut
        onActivated: Shell.requestNewCall()
    }
    Shortcut {
        sequence: "F1"
        context: Qt.ApplicationShortcut
        onActivated: Shell.openHelp()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Shell.quit()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: Shell.openSettings()
    }
}
