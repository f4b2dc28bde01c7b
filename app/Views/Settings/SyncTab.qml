import QtQuick
import QtQuick.Layouts
import Nolari

// "Sync": the sync section in a scrolling page.
SettingsPage {
    id: tab

    required property SyncSectionModel model

    SyncSettingsSection {
        Layout.fillWidth: true
        model: tab.model
    }
}
