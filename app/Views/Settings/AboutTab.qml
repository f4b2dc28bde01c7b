import QtQuick
import QtQuick.Layouts
import Nolari

// "Info": the logo, the name, the version, what the application does and where its source is.
Item {
    id: tab

    // The source repository and its address as shown (without the scheme).
    property url sourceUrl
    property string sourceAddress
    // "Versione " and the version of the build.
    property string versionText

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Item { Layout.fillHeight: true }
        LogoMark {
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            size: 56
        }
        Text {
            objectName: "name"
            Layout.alignment: Qt.AlignHCenter
            text: "Nolari"
            textFormat: Text.PlainText
            font: Theme.roundedFont(22, Font.Bold)
            color: Theme.ink
        }
        Text {
            objectName: "version"
            Layout.alignment: Qt.AlignHCenter
            text: tab.versionText
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.inkThird
        }
        Text {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            text: "Trasforma le tue call in note pronte."
            textFormat: Text.PlainText
            font: Theme.font(12)
            color: Theme.inkSecond
        }
        Text {
            objectName: "sourceLink"
            Layout.alignment: Qt.AlignHCenter
            text: tab.sourceAddress
            textFormat: Text.PlainText
            font: Theme.font(11)
            color: Theme.accent
            Accessible.role: Accessible.Link
            Accessible.name: text

            activeFocusOnTab: true
            Keys.onReturnPressed: UrlOpener.open(tab.sourceUrl)
            Keys.onEnterPressed: UrlOpener.open(tab.sourceUrl)
            Keys.onSpacePressed: UrlOpener.open(tab.sourceUrl)

            FocusRing {
                radius: 4
                shown: parent.activeFocus
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: UrlOpener.open(tab.sourceUrl) }
        }
        Item { Layout.fillHeight: true }
    }
}
