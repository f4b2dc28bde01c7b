import QtQuick
import QtQuick.Layouts
import Nolari

// One step of the first-run card: shown while `current`, fading in and out with the card's
// content animation (at once under reduce motion). Whenever the step comes into sight its
// `primary` control takes the keyboard, with its ring, so that Return or typing goes there.
ColumnLayout {
    id: page

    property bool current: false
    property Item primary: null

    function takeKeyboard() {
        if (!page.current || !page.visible || !page.primary || !page.primary.enabled)
            return
        // Qt gives a re-enabled control its focus back by itself, without the ring.
        if (page.primary.activeFocus && "focusReason" in page.primary)
            page.primary.focusReason = Qt.TabFocusReason
        else
            page.primary.forceActiveFocus(Qt.TabFocusReason)
    }

    // Once the change under way is over (the other step disabled, this one laid out).
    function takeKeyboardSoon() {
        keyboardLater.restart()
    }

    onCurrentChanged: takeKeyboardSoon()
    onVisibleChanged: takeKeyboardSoon()
    Component.onCompleted: takeKeyboardSoon()

    Timer {
        id: keyboardLater
        interval: 0
        onTriggered: page.takeKeyboard()
    }

    width: parent ? parent.width : implicitWidth
    opacity: current ? 1 : 0
    visible: opacity > 0
    enabled: current

    Behavior on opacity {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: Theme.nolariDuration; easing: Theme.nolariEasing }
    }
}
