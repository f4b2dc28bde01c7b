import QtQuick

// One line of text whose digits all take the width of the widest digit, so a running time does
// not shift as it counts (the bundled font's default figures are proportional).
Row {
    id: mono

    property string text
    property font font
    property color color

    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: mono.font
    }

    Repeater {
        model: mono.text.split("")

        // Qt 6.4's linter cannot see this file's ids from an inline delegate.
        // qmllint disable unqualified
        Text {
            required property string modelData

            width: modelData >= "0" && modelData <= "9" ? mono.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            textFormat: Text.PlainText
            font: mono.font
            color: mono.color
        }
        // qmllint enable unqualified
    }
}
