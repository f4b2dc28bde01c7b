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
        sequences: [StandardKey.New]
        context: Qt.ApplicationShortcut
        onActivated: Shell.requestNewCall()
    }
    Shortcut {
        sequences: [StandardKey.HelpContents]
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
