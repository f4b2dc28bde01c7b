import QtQuick
import Nolari

// Three dots whose lit one walks from left to right every 0.4 s. With reduced motion all three
// stay at 0.6 and do not move.
Row {
    id: indicator

    // The lit dot: 0, 1 or 2.
    property int phase: 0

    spacing: 5

    function dotOpacity(index: int): real {
        if (Theme.reduceMotion)
            return 0.6
        return index === phase ? 1 : 0.3
    }

    Rectangle {
        objectName: "dot0"
        width: 6
        height: 6
        radius: 3
        color: Theme.inkThird
        opacity: indicator.dotOpacity(0)

        Behavior on opacity {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }
    }
    Rectangle {
        objectName: "dot1"
        width: 6
        height: 6
        radius: 3
        color: Theme.inkThird
        opacity: indicator.dotOpacity(1)

        Behavior on opacity {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }
    }
    Rectangle {
        objectName: "dot2"
        width: 6
        height: 6
        radius: 3
        color: Theme.inkThird
        opacity: indicator.dotOpacity(2)

        Behavior on opacity {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: Theme.nolariQuickDuration; easing: Theme.nolariEasing }
        }
    }

    Timer {
        objectName: "timer"
        interval: 400
        repeat: true
        running: indicator.visible
        onTriggered: {
            if (!Theme.reduceMotion)
                indicator.phase = (indicator.phase + 1) % 3
        }
    }
}
