import QtQuick
import Nolari

// A paragraph of the first-run card: 13 px in the second ink, 2 px between lines, wrapping to its
// full height.
Text {
    id: body

    textFormat: Text.PlainText
    font: Theme.font(13)
    color: Theme.inkSecond
    wrapMode: Text.Wrap
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.ceil(metrics.height) + 2

    FontMetrics {
        id: metrics
        font: body.font
    }
}
