import QtQuick
import Nolari

// The header of a sidebar section ("Cartelle", "Persone", "PROSSIMI").
Text {
    property bool label: false

    leftPadding: 16
    rightPadding: 16
    bottomPadding: 2
    textFormat: Text.PlainText
    font: label ? Theme.font(10.5, Font.DemiBold, 0.5) : Theme.nolariCaption
    color: Theme.inkThird
    elide: Text.ElideRight
}
