import QtQuick
import Nolari

// The settings window's explanatory text: 11 px in the third ink, wrapping to its full height.
Text {
    textFormat: Text.PlainText
    font: Theme.font(11)
    color: Theme.inkThird
    wrapMode: Text.Wrap
}
