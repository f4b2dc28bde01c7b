import QtQuick
import QtQuick.Templates as T
import Nolari

// The one tooltip of every window: a short text on a surface card with a border, in the current
// palette, centred under the item it explains.
T.ToolTip {
    id: tip

    objectName: "toolTip"
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height + 4 : 0
    delay: 700
    padding: 6
    leftPadding: 8
    rightPadding: 8
    margins: 6
    closePolicy: T.Popup.NoAutoClose

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: Theme.font(11)
        color: Theme.ink
    }
    background: Rectangle {
        objectName: "toolTipBackground"
        radius: 6
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
    }
}
