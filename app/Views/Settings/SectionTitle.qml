import QtQuick
import Nolari

// A title of the settings window: 13 px semibold in ink.
Text {
    textFormat: Text.PlainText
    font: Theme.font(13, Font.DemiBold)
    color: Theme.ink
}
