import QtQuick
import QtQuick.Layouts
import Nolari

// Every shared component on one page of three, for review by eye in light and dark.
Rectangle {
    id: gallery

    required property string page

    color: Theme.bg

    component Caption: Text {
        font: Theme.nolariLabel
        color: Theme.inkThird
    }

    Loader {
        anchors.fill: parent
        anchors.margins: 24
        sourceComponent: gallery.page === "buttons" ? buttons : gallery.page === "marks" ? marks : rows
    }

    Component {
        id: buttons

        ColumnLayout {
            spacing: 14

            Caption { text: "PrimaryButton" }
            RowLayout {
                spacing: 12
                PrimaryButton { text: "Fatto" }
                PrimaryButton { text: "Cosa rispondo?"; iconName: "wand.and.stars" }
                PrimaryButton { text: "Salva"; enabled: false }
                PrimaryButton { Layout.preferredWidth: 150; text: "Un'etichetta troppo lunga per stare qui" }
            }
            Caption { text: "SecondaryButton" }
            RowLayout {
                spacing: 12
                SecondaryButton { text: "Copia"; iconName: "doc.on.doc" }
                SecondaryButton { text: "Esporta come Markdown"; iconName: "square.and.arrow.down" }
                SecondaryButton { text: "Interrompi"; destructive: true; iconName: "stop.fill" }
                SecondaryButton { text: "Disattivato"; enabled: false }
            }
            RowLayout {
                spacing: 12
                SecondaryButton { text: "Un'etichetta lunga che non viene mai tagliata né spezzata" }
            }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: marks

        GridLayout {
            columns: 2
            columnSpacing: 32
            rowSpacing: 16

            Caption { text: "LogoMark 24 · 48 · 56" }
            Row {
                spacing: 16
                LogoMark { anchors.verticalCenter: parent.verticalCenter; size: 24 }
                LogoMark { anchors.verticalCenter: parent.verticalCenter; size: 48 }
                LogoMark { anchors.verticalCenter: parent.verticalCenter; size: 56; opacity: 0.9 }
            }
            Caption { text: "AppMark 26" }
            AppMark { size: 26 }
            Caption { text: "RecordingPill" }
            RecordingPill { start: new Date(Date.now() - 754000) }
            Caption { text: "SpeakerChip" }
            Row {
                spacing: 8
                SpeakerChip { label: "Io"; isMe: true }
                SpeakerChip { label: "Interlocutore" }
            }
            Caption { text: "ListeningIndicator" }
            ListeningIndicator {}
            Caption { text: "StatusPill" }
            Row {
                spacing: 16
                StatusPill { status: PermissionStatus.Granted }
                StatusPill { status: PermissionStatus.Denied }
                StatusPill { status: PermissionStatus.NotDetermined }
            }
            Caption { text: "Spinner" }
            Spinner {}
            Caption { text: "Panel (radius 12)" }
            Panel {
                radius: 12
                padding: 16
                Text {
                    text: "Contenuto di un pannello"
                    font: Theme.font(13)
                    color: Theme.ink
                }
            }
            Caption { text: "Icon" }
            Flow {
                Layout.preferredWidth: 420
                spacing: 10
                Repeater {
                    model: ["checkmark.square.fill", "square", "checkmark", "checkmark.circle.fill",
                        "exclamationmark.circle.fill", "exclamationmark.triangle.fill", "doc.on.doc",
                        "square.and.arrow.down", "square.and.arrow.up", "envelope", "pencil", "sparkles",
                        "bubble.left.and.text.bubble.right", "arrow.up.circle.fill", "stop.fill", "waveform",
                        "square.and.pencil", "wand.and.stars", "arrow.right.circle.fill", "folder",
                        "folder.fill", "person", "person.fill", "video.fill", "calendar", "calendar.badge.plus",
                        "mic.circle.fill", "mic.fill", "magnifyingglass", "plus", "tray", "gearshape",
                        "chevron.up.chevron.down", "rectangle.portrait.and.arrow.right",
                        "rectangle.dashed.badge.record", "externaldrive.badge.exclamationmark", "lock.fill",
                        "lock.shield", "info.circle", "doc.text", "key", "checkmark.icloud",
                        "arrow.triangle.2.circlepath.icloud", "apple.logo", "no.such.symbol"]
                    Icon {
                        required property string modelData
                        name: modelData
                        size: 16
                        color: Theme.accent
                    }
                }
            }
        }
    }

    Component {
        id: rows

        ColumnLayout {
            spacing: 10

            PermissionRow {
                Layout.fillWidth: true
                title: "Microfono"
                icon: "mic.fill"
                subtitle: "Per registrare la tua voce durante la call"
                status: PermissionStatus.NotDetermined
                hasGrant: true
                grantLabel: "Concedi"
            }
            PermissionRow {
                Layout.fillWidth: true
                title: "Audio di sistema"
                icon: "rectangle.dashed.badge.record"
                subtitle: "Per registrare l'audio dell'interlocutore"
                status: PermissionStatus.Denied
            }
            PermissionRow {
                Layout.fillWidth: true
                title: "Microfono"
                icon: "mic.fill"
                subtitle: "Per registrare la tua voce durante la call"
                status: PermissionStatus.Granted
            }
            CalendarPermissionRow {
                Layout.fillWidth: true
                subtitle: "Mostra i prossimi meeting e avviali con un tocco"
                calendarEnabled: true
                status: PermissionStatus.Granted
            }
            CalendarPermissionRow {
                Layout.fillWidth: true
                subtitle: "Facoltativo — i prossimi meeting nella barra laterale"
                status: PermissionStatus.NotDetermined
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 24
                KeyField {
                    Layout.fillWidth: true
                    title: "Chiave Deepgram"
                    placeholder: "Incolla la chiave"
                    helpLabel: "Crea una chiave"
                    helpURL: "https://esempio.invalid/chiavi"
                }
                KeyField {
                    Layout.fillWidth: true
                    title: "Chiave Anthropic"
                    text: "sk-ant-0123456789"
                    helpLabel: "Crea una chiave"
                    helpURL: "https://esempio.invalid/chiavi"
                }
            }
            RowLayout {
                spacing: 24
                AccountRow { Layout.preferredWidth: 240 }
                AccountRow {
                    Layout.preferredWidth: 240
                    user: ({ name: "Giulia Bianchi Ferraris", email: "giulia.bianchi@esempio.it" })
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
