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

    RootSlot {
        objectName: "rootScreen0"
        current: root.screen === RootRouter.Error
        sourceComponent: StartupErrorView {
            message: AppContainer.startupError
        }
    }
    RootSlot {
        objectName: "rootScreen1"
        current: root.screen === RootRouter.Loading
        sourceComponent: AuthLoadingView {}
    }
    // The first-run flow and the library are read and compiled when first shown, not with the
    // window: the first frame shows the loading screen (or the error) without them.
    RootSlot {
        objectName: "rootScreen2"
        current: root.screen === RootRouter.Onboarding
        source: Qt.resolvedUrl("../FirstRun/OnboardingView.qml")
    }
    RootSlot {
        id: librarySlot

        objectName: "rootScreen3"
        current: root.screen === RootRouter.Library
        source: Qt.resolvedUrl("../Library/LibraryView.qml")
    }
    Connections {
        target: librarySlot.item
        ignoreUnknownSignals: true

        function onOpenSettings() {
            Shell.openSettings()
        }
        function onOpenHelp() {
            Shell.openHelp()
        }
        function onQuitRequested() {
            Shell.quit()
        }
    }
}
