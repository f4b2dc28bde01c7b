import QtQuick
import QtQuick.Templates as T
import Nolari

// A segmented switch of equal segments; `current` is the index of the chosen one.
Rectangle {
    id: tabs

    property var labels: []
    property var names: []
    property int current: 0

    signal chosen(int index)

    implicitWidth: 320
    implicitHeight: 26
    radius: 7
    color: Theme.border
    Accessible.role: Accessible.PageTabList

    Row {
        anchors.fill: parent
        anchors.margins: 2

        Repeater {
            model: tabs.labels.length

            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
            // qmllint disable unqualified
            T.AbstractButton {
                id: segment

                required property int index

                objectName: tabs.names[index] ?? ""
                width: (tabs.width - 4) / tabs.labels.length
                height: tabs.height - 4
                hoverEnabled: true
                checkable: false
                checked: tabs.current === index
                Accessible.role: Accessible.PageTab
                Accessible.name: tabs.labels[index]
                onClicked: tabs.chosen(index)

                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                background: Rectangle {
                    radius: 5
                    color: segment.checked ? Theme.surface : segment.hovered ? Theme.surfaceHover : "transparent"
                    opacity: segment.checked || segment.hovered ? 1 : 0
                }

                FocusRing {
                    inset: 1
                    radius: 6
                    shown: segment.visualFocus
                }

                contentItem: Text {
                    text: tabs.labels[segment.index]
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: Theme.font(12, segment.checked ? Font.DemiBold : Font.Normal)
                    color: segment.checked ? Theme.ink : Theme.inkSecond
                }
            }
            // qmllint enable unqualified
        }
    }
}
