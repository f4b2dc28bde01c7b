import QtQuick
import QtQuick.Layouts
import Nolari

// The right column of the recording window: the coach, or, without one, what to do to get it.
Item {
    id: column

    required property LiveCallController controller
    readonly property bool hasCoach: controller.coachView !== LiveCallController.CoachAbsent

    CoachPane {
        anchors.fill: parent
        visible: column.hasCoach
        controller: column.controller
    }

    ColumnLayout {
        objectName: "live.coach.noKey"
        anchors.fill: parent
        anchors.margins: 24
        visible: !column.hasCoach
        spacing: 12

        PaneTitle {
            text: "Coach"
            iconName: "sparkles"
        }
        Text {
            Layout.fillWidth: true
            text: "Aggiungi la chiave Anthropic in Impostazioni per gli spunti live."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(12)
            color: Theme.inkThird
        }
        SecondaryButton {
            objectName: "live.coach.openSettings"
            text: "Apri Impostazioni"
            onClicked: column.controller.openSettings()
        }
        Item { Layout.fillHeight: true }
    }
}
