import QtQuick
import QtQuick.Layouts
import Nolari

// This month's usage of the proxy: the plan, the notes and the transcription minutes against
// their limits. It loads again each time it comes on screen; a section made anew starts idle.
ColumnLayout {
    id: section

    required property UsageStore store
    readonly property int kind: store.kind

    spacing: 8

    onVisibleChanged: if (visible) store.reload()
    Component.onCompleted: if (visible) store.reload()

    SectionTitle { text: "Uso di questo mese" }

    RowLayout {
        objectName: "loadingLine"
        visible: section.kind === UsageStore.Idle || section.kind === UsageStore.Loading
        spacing: 8

        Spinner {
            Layout.alignment: Qt.AlignVCenter
            size: 14
            color: Theme.inkThird
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            text: "Carico…"
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.inkThird
        }
    }

    Hint {
        objectName: "unavailableText"
        Layout.fillWidth: true
        visible: section.kind === UsageStore.Unavailable
        text: section.store.unavailableText
    }

    Row {
        objectName: "planLine"
        visible: section.kind === UsageStore.Loaded
        spacing: 6

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Piano:"
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.inkSecond
        }
        Text {
            objectName: "plan"
            anchors.verticalCenter: parent.verticalCenter
            text: section.store.planText
            textFormat: Text.PlainText
            font: Theme.font(12, Font.DemiBold)
            color: section.store.planTone !== "" ? Theme[section.store.planTone] : Theme.ink
        }
    }
    UsageMeter {
        objectName: "noteMeter"
        Layout.fillWidth: true
        visible: section.kind === UsageStore.Loaded
        row: section.store.noteMeter
    }
    UsageMeter {
        objectName: "transcriptionMeter"
        Layout.fillWidth: true
        visible: section.kind === UsageStore.Loaded
        row: section.store.transcriptionMeter
    }
    Hint {
        objectName: "limitNote"
        Layout.fillWidth: true
        visible: section.kind === UsageStore.Loaded && section.store.showsLimitNote
        text: "Superato il limite, le note/trascrizioni si fermano fino al mese prossimo. Passa a Pro per l'uso illimitato."
    }
}
