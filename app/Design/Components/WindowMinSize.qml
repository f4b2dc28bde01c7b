import QtQuick
import Nolari

// An invisible item that gives the window holding it a minimum size and, when the window is
// smaller, grows it to the larger of its size and the minimum on each axis. Runs after the
// current pass, whenever it enters a window or the minimum changes.
Item {
    id: minSize

    property int minimumWidth: 0
    property int minimumHeight: 0

    visible: false

    function apply() {
        const window = minSize.Window.window
        if (!window)
            return
        window.minimumWidth = minSize.minimumWidth
        window.minimumHeight = minSize.minimumHeight
        const grown = DesignRules.minSizeAdjust(Qt.size(window.width, window.height),
                                                Qt.size(minSize.minimumWidth, minSize.minimumHeight))
        if (grown) {
            window.width = grown.width
            window.height = grown.height
        }
    }

    Window.onWindowChanged: later.restart()
    onMinimumWidthChanged: later.restart()
    onMinimumHeightChanged: later.restart()
    Component.onCompleted: later.restart()

    // After the current pass, once the item sits in its window.
    Timer {
        id: later
        interval: 0
        onTriggered: minSize.apply()
    }
}
