import QtQuick
import QtQuick.Layouts
import Nolari

// The settings window's content: a bar of six tabs ("Permessi", "Trascrizione", "Template",
// "Sync", "Chiavi API", "Info") over the current tab's 500 × 450 page. It opens on the first tab.
Rectangle {
    id: view

    required property SettingsModels models
    // The height of the tab bar above the pages.
    property real barHeight: 62

    implicitWidth: 500
    implicitHeight: barHeight + 450
    color: Theme.bg

    // A menu that closes gives the focus back with its ring.
    FocusKeeper {}

    Rectangle {
        id: bar
        objectName: "tabBar"
        width: parent.width
        height: view.barHeight
        color: Theme.panel

        Row {
            id: tabs
            objectName: "tabs"

            // The tab shown; the window opens on the first one.
            property int currentIndex: 0

            anchors.centerIn: parent
            spacing: 2

            SettingsTabButton {
                objectName: "tab.permissions"; text: "Permessi"; iconName: "lock.shield"
                checked: tabs.currentIndex === 0; onClicked: tabs.currentIndex = 0
            }
            SettingsTabButton {
                objectName: "tab.transcription"; text: "Trascrizione"; iconName: "waveform"
                checked: tabs.currentIndex === 1; onClicked: tabs.currentIndex = 1
            }
            SettingsTabButton {
                objectName: "tab.templates"; text: "Template"; iconName: "doc.text"
                checked: tabs.currentIndex === 2; onClicked: tabs.currentIndex = 2
            }
            SettingsTabButton {
                objectName: "tab.sync"; text: "Sync"; iconName: "arrow.triangle.2.circlepath.icloud"
                checked: tabs.currentIndex === 3; onClicked: tabs.currentIndex = 3
            }
            SettingsTabButton {
                objectName: "tab.keys"; text: "Chiavi API"; iconName: "key"
                checked: tabs.currentIndex === 4; onClicked: tabs.currentIndex = 4
            }
            SettingsTabButton {
                objectName: "tab.about"; text: "Info"; iconName: "info.circle"
                checked: tabs.currentIndex === 5; onClicked: tabs.currentIndex = 5
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    StackLayout {
        id: pages
        objectName: "pages"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabs.currentIndex

        PermissionsTab {
            objectName: "permissionsTab"
            model: view.models.permissions
            shown: pages.currentIndex === 0
        }
        TranscriptionTab {
            objectName: "transcriptionTab"
            model: view.models.transcription
            shown: pages.currentIndex === 1
        }
        TemplatesTab {
            objectName: "templatesTab"
            model: view.models.templates
        }
        SyncTab {
            objectName: "syncTab"
            model: view.models.sync
        }
        KeysTab {
            objectName: "keysTab"
            model: view.models.keys
            models: view.models
        }
        AboutTab {
            objectName: "aboutTab"
            sourceUrl: view.models.sourceUrl
            sourceAddress: view.models.sourceAddress
            versionText: view.models.versionText
        }
    }
}
