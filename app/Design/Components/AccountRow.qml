import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The signed-in user (avatar, name, e-mail) as a plain button that opens a small menu above the
// row: "Impostazioni" and "Esci". Each entry closes the menu before it emits its signal.
//
// `user` is null when nobody is signed in, or an object whose `name`, `email` and `avatarURL`
// may each be missing.
T.AbstractButton {
    id: row

    property var user: null
    // The QNetworkAccessManager the avatar loads through; the QML engine's when null.
    property QtObject networkManager: null
    // Kept by the row: the menu is open.
    property bool showMenu: false
    readonly property bool hovering: hoverHandler.hovered
    readonly property string displayName: DesignRules.accountDisplayName(user)
    readonly property bool hasEmail: !!user && user.email !== undefined && user.email !== null
    readonly property url avatarURL: !!user && !!user.avatarURL ? user.avatarURL : ""

    signal settings()
    signal signOut()

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    topPadding: 6
    bottomPadding: 6
    leftPadding: 8
    rightPadding: 8
    Accessible.role: Accessible.Button
    Accessible.name: "Account: " + displayName

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: showMenu = !showMenu
    onShowMenuChanged: showMenu ? menu.open() : menu.close()

    HoverHandler { id: hoverHandler }

    background: Rectangle {
        objectName: "background"
        radius: 8
        color: row.hovering ? Theme.surfaceHover : "transparent"

        FocusRing {
            inset: 2
            radius: 10
            shown: row.visualFocus
        }
    }

    contentItem: RowLayout {
        spacing: 8

        Avatar {
            objectName: "avatar"
            Layout.alignment: Qt.AlignVCenter
            displayName: row.displayName
            source: row.avatarURL
            networkManager: row.networkManager
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            Text {
                objectName: "name"
                Layout.fillWidth: true
                text: row.displayName
                textFormat: Text.PlainText
                font: Theme.font(13, Font.DemiBold)
                color: Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "email"
                Layout.fillWidth: true
                visible: row.hasEmail
                text: row.hasEmail ? String(row.user.email) : ""
                textFormat: Text.PlainText
                font: Theme.font(11)
                color: Theme.inkThird
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "chevron.up.chevron.down"
            size: 10
            color: Theme.inkThird
        }
    }

    T.Popup {
        id: menu
        objectName: "menu"
        // Above the row, centred on it.
        x: Math.round((row.width - width) / 2)
        y: -height - 6
        width: 190
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding)
        padding: 4
        // Escape reaches the menu while it is open.
        focus: true
        // A press on the row itself is the row's own toggle.
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        onClosed: row.showMenu = false

        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: 2

            AccountMenuItem {
                objectName: "settingsItem"
                Layout.fillWidth: true
                text: "Impostazioni"
                iconName: "gearshape"
                onClicked: {
                    row.showMenu = false
                    row.settings()
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: 5

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
            }
            AccountMenuItem {
                objectName: "signOutItem"
                Layout.fillWidth: true
                text: "Esci"
                iconName: "rectangle.portrait.and.arrow.right"
                destructive: true
                onClicked: {
                    row.showMenu = false
                    row.signOut()
                }
            }
        }
    }
}
