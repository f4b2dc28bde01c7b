import QtQuick
import Nolari

// The detail column while no call is shown: the logo at half opacity, a title and an explanation,
// by whether the current list holds calls.
Rectangle {
    id: empty

    property bool hasCalls: false
    readonly property var texts: SidebarRules.emptyDetail(hasCalls)

    color: Theme.bg

    FontMetrics {
        id: bodyMetrics
        font: explanation.font
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(380, empty.width - 32)
        spacing: 16

        LogoMark {
            objectName: "logo"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 48
            opacity: 0.5
        }
        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.texts.title
            textFormat: Text.PlainText
            font: Theme.font(17, Font.DemiBold)
            color: Theme.ink
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            id: explanation
            objectName: "explanation"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.texts.explanation
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.font(13)
            color: Theme.inkSecond
            lineHeightMode: Text.FixedHeight
            lineHeight: bodyMetrics.height + 2
        }
    }
}
