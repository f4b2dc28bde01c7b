import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// "Permessi": the microphone, system-audio and calendar rows, a line when their desktop settings
// did not open, and, while the calendar is on with access granted, the calendars to take meetings
// from. The statuses are read when the tab shows,
// every 1.5 s while it shows, and at once when its window becomes active again.
SettingsPage {
    id: tab

    required property PermissionsTabModel model
    // The tab is the one on screen.
    property bool shown: false
    readonly property bool windowActive: Window.active

    columnSpacing: 16

    onShownChanged: shown ? model.shown() : model.hidden()
    onWindowActiveChanged: if (windowActive && shown) model.refresh()
    Component.onCompleted: if (shown) model.shown()

    Text {
        objectName: "explanation"
        Layout.fillWidth: true
        text: "Nolari ha bisogno di questi permessi per catturare l'audio della call. Se ne concedi uno da Impostazioni di sistema, torna qui: lo stato si aggiorna da solo."
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.inkSecond
        wrapMode: Text.Wrap
    }

    PermissionRow {
        objectName: "micRow"
        Layout.fillWidth: true
        title: "Microfono"
        icon: "mic.fill"
        subtitle: "La tua voce durante la call."
        status: tab.model.mic
        hasGrant: true
        grantLabel: "Concedi"
        onGrant: tab.model.grantMic()
        onOpen: tab.model.openMicrophoneSettings()
    }

    PermissionRow {
        objectName: "screenRow"
        Layout.fillWidth: true
        title: "Audio di sistema"
        icon: "rectangle.dashed.badge.record"
        subtitle: "L'audio dell'interlocutore (sistema)."
        status: tab.model.screen
        hasGrant: true
        grantLabel: "Concedi"
        onGrant: tab.model.grantScreen()
        onOpen: tab.model.openSystemAudioSettings()
    }

    CalendarPermissionRow {
        objectName: "calendarRow"
        Layout.fillWidth: true
        subtitle: "Mostra i prossimi meeting e avviali con un tocco."
        calendarEnabled: tab.model.calendarEnabled
        status: tab.model.cal
        onConnect: tab.model.connectCalendar()
        onDisable: tab.model.disableCalendar()
        onOpenSettings: tab.model.openCalendarSettings()
    }

    // "Apri Impostazioni" that opened nothing says so here.
    InlineError {
        objectName: "permissions.openError"
        Layout.fillWidth: true
        text: tab.model.openErrorText
    }

    ColumnLayout {
        objectName: "calendarSelection"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        visible: tab.model.showsSelection
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Text {
                text: "Mostra i meeting da"
                textFormat: Text.PlainText
                font: Theme.font(11, Font.Medium)
                color: Theme.inkSecond
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "nessuna spunta = tutti"
                textFormat: Text.PlainText
                font: Theme.font(10)
                color: Theme.inkThird
            }
        }

        Repeater {
            model: tab.model.calendarRows

            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
            // qmllint disable unqualified
            delegate: T.AbstractButton {
                id: calendarButton

                required property string calendarId
                required property string title
                required property string accessibleValue
                // The row's roles; `checked` is also the button's own property.
                required property var model

                objectName: "calendar." + calendarId
                Layout.fillWidth: true
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                topPadding: 6
                bottomPadding: 6
                checkable: false
                checked: calendarButton.model.checked
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: calendarButton.checked
                Accessible.name: calendarButton.title
                Accessible.description: calendarButton.accessibleValue
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: tab.model.toggleCalendar(calendarButton.calendarId)

                FocusRing {
                    inset: 0
                    radius: 4
                    shown: calendarButton.visualFocus
                }

                contentItem: RowLayout {
                    spacing: 8

                    Icon {
                        objectName: "tick"
                        name: calendarButton.checked ? "checkmark.square.fill" : "square"
                        size: 13
                        color: calendarButton.checked ? Theme.accent : Theme.inkThird
                    }
                    Text {
                        Layout.fillWidth: true
                        text: calendarButton.title
                        textFormat: Text.PlainText
                        font: Theme.font(12)
                        color: Theme.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                background: Item {}
            }
            // qmllint enable unqualified
        }
    }
}
