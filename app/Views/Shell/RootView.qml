import QtQuick
import Nolari

// The main window's content: the start-up error, the loading screen while the stored sign-in is
// restored, the first-run flow or the library, whichever the router picks. A change of screen
// crossfades (at once under reduce motion); the screen that leaves is unloaded once faded.
Item {
    id: root

    readonly property int screen: RootRouter.screen(AppContainer.startupError.length > 0,
                                                    AppContainer.auth.state.kind, AppContainer.hasKeys)

    Rectangle {
        anchors.fill: parent
        color: Theme.bg
    }

    Component {
        id: errorScreen
        StartupErrorView {
            message: AppContainer.startupError
        }
    }
    Component {
        id: loadingScreen
        AuthLoadingView {}
    }
    Component {
        id: onboardingScreen
        OnboardingPlaceholder {}
    }
    Component {
        id: libraryScreen
        LibraryView {
            onOpenSettings: Shell.openSettings()
        }
    }

    // In the order of RootRouter.Screen.
    Repeater {
        model: [errorScreen, loadingScreen, onboardingScreen, libraryScreen]

        delegate: Loader {
            id: slot

            required property int index
            required property var modelData
            readonly property bool current: root.screen === slot.index

            objectName: "rootScreen" + slot.index
            anchors.fill: parent
            z: slot.current ? 1 : 0
            opacity: slot.current ? 1 : 0
            visible: slot.opacity > 0
            active: slot.current || slot.opacity > 0
            sourceComponent: slot.modelData

            Behavior on opacity {
                enabled: !Theme.reduceMotion
                NumberAnimation {
                    duration: Theme.nolariDuration
                    easing: Theme.nolariEasing
                }
            }
        }
    }
}
