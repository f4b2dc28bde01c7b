import QtQuick
import Nolari

// One line of the live transcript: the speaker's chip over the text. An interim line is drawn in
// inkThird, a final one in ink. The text cannot be selected.
Column {
    id: row

    property string speakerLabel
    property bool isMe: false
    property string text
    property bool interim: false

    spacing: 4

    FontMetrics {
        id: metrics
        font: body.font
    }

    SpeakerChip {
        label: row.speakerLabel
        isMe: row.isMe
    }
    Text {
        id: body
        objectName: "text"
        width: row.width
        text: row.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Theme.font(14)
        color: row.interim ? Theme.inkThird : Theme.ink
        // Three pixels between wrapped lines.
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.ceil(metrics.height) + 3
    }
}
