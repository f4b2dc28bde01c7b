import QtQuick
import QtQuick.Layouts
import Nolari

// One meter of the usage section: the label and the amount ("12 / 30", "45 min · illimitato"),
// and under a limit a 5 px bar filled up to the share used (the row keeps it within 0 to 1).
ColumnLayout {
    id: meter

    property meterRow row

    spacing: 3

    RowLayout {
        Layout.fillWidth: true

        Text {
            objectName: "label"
            Layout.alignment: Qt.AlignVCenter
            text: meter.row.label
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.inkSecond
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "amount"
            Layout.alignment: Qt.AlignVCenter
            text: meter.row.amountText
            textFormat: Text.PlainText
            font: Theme.font(11, meter.row.limited ? Font.Medium : Font.Normal)
            color: meter.row.amountTone !== "" ? Theme[meter.row.amountTone] : Theme.inkThird
        }
    }

    Rectangle {
        objectName: "track"
        Layout.fillWidth: true
        implicitHeight: 5
        visible: meter.row.showsBar
        radius: 3
        color: Theme.border

        Rectangle {
            objectName: "fill"
            width: parent.width * meter.row.fraction
            height: parent.height
            radius: 3
            visible: width > 0
            color: meter.row.barTone !== "" ? Theme[meter.row.barTone] : Theme.accent
        }
    }
}
