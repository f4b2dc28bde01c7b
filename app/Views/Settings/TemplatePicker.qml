import QtQuick
import QtQuick.Templates as T
import Nolari

// A menu-style picker: the chosen entry's name with the up-down chevron on a bordered button; a
// click opens the list of entries, the chosen one ticked. `model` has the role "name".
T.ComboBox {
    id: control

    implicitWidth: 220
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    topPadding: 6
    bottomPadding: 6
    leftPadding: 10
    rightPadding: 10 + 10 + 8
    font: Theme.font(13)
    textRole: "name"
    Accessible.name: displayText

    contentItem: Text {
        objectName: "currentText"
        verticalAlignment: Text.AlignVCenter
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Theme.ink
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    indicator: Icon {
        x: control.width - width - 10
        y: (control.height - height) / 2
        name: "chevron.up.chevron.down"
        size: 10
        color: Theme.inkThird
    }

    background: Rectangle {
        radius: 6
        color: control.hovered ? Theme.surfaceHover : Theme.surface

        Rectangle {
            x: -0.5
            y: -0.5
            width: parent.width + 1
            height: parent.height + 1
            radius: 6.5
            color: "transparent"
            border.width: 1
            border.color: Theme.border
        }

        FocusRing {
            radius: 8
            shown: control.visualFocus
        }
    }

    // Qt 6.4's linter cannot see this file's ids from an inline delegate.
    // qmllint disable unqualified
    delegate: T.ItemDelegate {
        id: entry

        required property int index
        required property string name

        objectName: "choice." + index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: implicitContentHeight + 12
        leftPadding: 8
        rightPadding: 8
        highlighted: control.highlightedIndex === index
        Accessible.name: name

        contentItem: Row {
            spacing: 6

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                size: 11
                color: entry.highlighted ? Theme.onHighlight : Theme.ink
                opacity: entry.index === control.currentIndex ? 1 : 0
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: entry.availableWidth - 17
                objectName: "label"
                text: entry.name
                textFormat: Text.PlainText
                font: Theme.font(13)
                color: entry.highlighted ? Theme.onHighlight : Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        background: Rectangle {
            radius: 4
            color: entry.highlighted ? Theme.highlight : "transparent"
        }
    }
    // qmllint enable unqualified

    popup: T.Popup {
        objectName: "pickerPopup"
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // The linter does not know the type of delegateModel in Qt 6.4.
            // qmllint disable
            model: control.delegateModel
            // qmllint enable
            currentIndex: control.highlightedIndex
        }

        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }
    }
}
