import QtQuick
import Nolari

// One button of the detail header as the view model describes it: a round icon button (or a
// spinner in its place while its task runs), or a text button in the secondary or primary style.
Item {
    id: slot

    required property int action
    required property int kind
    required property bool shown
    required property bool usable
    required property bool spinner
    required property string symbol
    required property int tint
    required property string text
    required property string name

    readonly property bool isIcon: kind === DetailUi.Icon
    // The menu this button opens is open.
    property bool menuOpen: false
    // The shown button has the keyboard focus.
    readonly property bool focused: icon.activeFocus || secondary.activeFocus || primary.activeFocus

    signal triggered(int action)

    // Gives the shown button the keyboard focus (with its ring for a keyboard `reason`).
    function takeFocus(reason: int) {
        (isIcon ? icon : kind === DetailUi.Primary ? primary : secondary).forceActiveFocus(reason)
    }

    visible: shown
    implicitWidth: !shown ? 0 : isIcon ? 30 : kind === DetailUi.Primary ? primary.implicitWidth : secondary.implicitWidth
    implicitHeight: isIcon ? 30 : kind === DetailUi.Primary ? primary.implicitHeight : secondary.implicitHeight

    IconCircleButton {
        id: icon
        objectName: slot.isIcon ? slot.name : ""
        visible: slot.isIcon && !slot.spinner
        symbol: slot.symbol
        help: slot.text
        menuOpen: slot.menuOpen
        enabled: slot.usable
        tint: slot.tint === DetailUi.Success ? Theme.success : slot.tint === DetailUi.Accent ? Theme.accent : Theme.ink
        onClicked: slot.triggered(slot.action)
    }

    Item {
        id: spinnerFrame
        objectName: slot.isIcon ? slot.name + ".spinner" : ""
        visible: slot.isIcon && slot.spinner
        implicitWidth: 30
        implicitHeight: 30

        Spinner {
            anchors.centerIn: parent
            size: 14
            running: spinnerFrame.visible
        }
    }

    SecondaryButton {
        id: secondary
        objectName: slot.kind === DetailUi.Secondary ? slot.name : ""
        visible: slot.kind === DetailUi.Secondary
        anchors.verticalCenter: parent.verticalCenter
        text: slot.text
        enabled: slot.usable
        onClicked: slot.triggered(slot.action)
    }

    PrimaryButton {
        id: primary
        objectName: slot.kind === DetailUi.Primary ? slot.name : ""
        visible: slot.kind === DetailUi.Primary
        anchors.verticalCenter: parent.verticalCenter
        text: slot.text
        enabled: slot.usable
        onClicked: slot.triggered(slot.action)
    }
}
