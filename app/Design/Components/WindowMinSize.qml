import QtQuick
import Nolari

// An invisible item that gives the window holding it a minimum size and, when the window is
// smaller, grows it to the larger of its size and the minimum on each axis. Runs after the
// current pass, whenever it enters a window or the minimum changes. When the item goes (a screen
// of the main window replaced by another), the window gets back the minimum it had before.
Item {
    id: minSize

    property int minimumWidth: 0
    property int minimumHeight: 0

    // The window given a minimum, and the minimum it had before.
    property var _window: null
    property size _before

    visible: false

    function apply() {
        const window = minSize.Window.window
        if (!window)
            return
        if (minSize._window !== window) {
            minSize.restore()
            minSize._window = window
            minSize._before = Qt.size(window.minimumWidth, window.minimumHeight)
        }
        window.minimumWidth = minSize.minimumWidth
        window.minimumHeight = minSize.minimumHeight
        const grown = DesignRules.minSizeAdjust(Qt.size(window.width, window.height),
                                                Qt.size(minSize.minimumWidth, minSize.minimumHeight))
        if (grown) {
            window.width = grown.width
            window.height = grown.height
        }
    }

    function restore() {
        const window = minSize._window
        if (!window)
            return
        window.minimumWidth = minSize._before.width
        window.minimumHeight = minSize._before.height
        minSize._window = null
    }

    Window.onWindowChanged: later.restart()
    Component.onDestruction: minSize.restore()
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
