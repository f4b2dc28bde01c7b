import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Nolari

// The library's left column: "Nuova call" with its template menu, the search field, the folders,
// the people of the recorded calls, the upcoming meetings, the calls of the current scope or
// search (or an empty state), and the account row. Beside "Nuova call" sits the window's primary
// menu. It shows the container's and the controller's state and hands every action to the
// controller; the application's commands go up to the window.
Rectangle {
    id: sidebar

    required property LibraryController controller

    // The account row's "Impostazioni" and the primary menu's.
    signal openSettings()
    // The primary menu's other commands.
    signal newCallCommand()
    signal openHelp()
    signal quitRequested()

    color: Theme.panel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            spacing: 8

            NewCallButton {
                objectName: "sidebar.newCall"
                Layout.fillWidth: true
                loadTemplates: () => sidebar.controller.templateEntries()
                onStartRequested: sidebar.controller.startNewCall()
                onTemplateChosen: templateId => sidebar.controller.startWithTemplate(templateId)
            }
            PrimaryMenuButton {
                objectName: "library.primaryMenu"
                Layout.alignment: Qt.AlignVCenter
                onNewCall: sidebar.newCallCommand()
                onOpenSettings: sidebar.openSettings()
                onOpenHelp: sidebar.openHelp()
                onQuit: sidebar.quitRequested()
            }
        }

        LibrarySearchField {
            id: searchField
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            text: sidebar.controller.search
            onEdited: text => sidebar.controller.search = text
            // Down and Return: on to the results, the first one shown.
            onToResults: {
                if (sidebar.controller.showFirstResult())
                    callList.forceActiveFocus(Qt.TabFocusReason)
            }
        }

        // While the search index is being built (searches still answer, by scanning); its room
        // goes with it, so that no blank band stays under the search field.
        Text {
            id: indexLine
            objectName: "sidebar.searchIndex"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 2
            Layout.bottomMargin: 12
            visible: text !== ""
            text: sidebar.controller.searchIndexText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.nolariCaption
            color: Theme.inkSecond
        }

        // Folders, people and meetings above the calls. The call list is the column's main
        // content: it keeps at least half of the column's height (less only when all its calls
        // fit in less), and the sections take the rest, scrolling on their own when taller.
        Item {
            id: middle
            Layout.fillWidth: true
            Layout.fillHeight: true

            // What the list (or its empty state) needs to show everything.
            readonly property real listNeeds: sidebar.controller.hasCalls
                                              ? callList.contentHeight + callList.topMargin + callList.bottomMargin
                                              : 120
            readonly property real listKeeps: Math.min(sidebar.height / 2, listNeeds)

            // The call rows the list shows when it holds more than fit (its height then, from the
            // height of a row as the list draws it, plus one): a search that takes long shows
            // that many of its calls ahead of the rest.
            CallRow {
                id: rowProbe
                visible: false
                title: "Ag"
            }
            Binding {
                target: sidebar.controller
                property: "pageRows"
                value: {
                    const sectionsWhenFull = Math.max(0, Math.min(sectionColumn.implicitHeight,
                                                                  middle.height - sidebar.height / 2))
                    return Math.ceil((middle.height - sectionsWhenFull) / Math.max(1, rowProbe.implicitHeight + 8)) + 1
                }
            }

            Flickable {
                id: sections
                objectName: "sidebar.sections"
                width: parent.width
                height: Math.max(0, Math.min(sectionColumn.implicitHeight, middle.height - middle.listKeeps))
                contentHeight: sectionColumn.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                clip: contentHeight > height
                // Keeps what the keyboard is on in plain sight: inside the viewport and clear of
                // the fades over its edges (the upper one while more lies above, the lower one
                // while more follows below). `above` (a section) is brought into sight with it
                // where there is room.
                function reveal(item: Item, above: Item) {
                    const box = item.mapToItem(sectionColumn, 0, 0, item.width, item.height)
                    const top = above ? Math.min(box.y, above.mapToItem(sectionColumn, 0, 0).y) : box.y
                    const end = Math.max(0, contentHeight - height)
                    const fade = sectionsFade.height
                    const fadeAboveNow = contentY > 1 ? fade : 0
                    const fadeBelowNow = contentY < end - 1 ? fade : 0
                    if (box.y < contentY + fadeAboveNow) {
                        const first = box.y + box.height - top > height - 2 * fade ? box.y : top
                        // Under the upper fade, unless that reaches the very top.
                        contentY = first - fade > 1 ? first - fade : 0
                    } else if (box.y + box.height > contentY + height - fadeBelowNow) {
                        contentY = Math.min(end, box.y + box.height + fade - height)
                    }
                }

                T.ScrollBar.vertical: T.ScrollBar {
                    id: sectionsBar
                    policy: sections.contentHeight > sections.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                    padding: 2
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    visible: policy !== T.ScrollBar.AlwaysOff && size < 1

                    contentItem: Rectangle {
                        implicitWidth: 6
                        radius: 3
                        color: Theme.borderStrong
                        opacity: sectionsBar.active ? 1 : 0.6
                    }
                }

                ColumnLayout {
                    id: sectionColumn
                    width: sections.width
                    spacing: 0

                    ColumnLayout {
                        objectName: "sidebar.folders"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        spacing: 4

                        SidebarSectionHeader {
                            Layout.fillWidth: true
                            text: "Cartelle"
                        }
                        SidebarList {
                            id: folderList
                            objectName: "sidebar.folderList"
                            Layout.fillWidth: true
                            onCurrentRowChanged: sidebar.revealKeyboard()

                            FolderRow {
                                objectName: "row.folder.all"
                                Layout.fillWidth: true
                                name: "Tutte le call"
                                isSelected: SidebarRules.isAllSelected(AppContainer.scope)
                                onClicked: sidebar.controller.selectAllCalls()
                            }
                            FolderRow {
                                objectName: "row.folder.unfiled"
                                Layout.fillWidth: true
                                name: "Senza cartella"
                                isSelected: SidebarRules.isUnfiledSelected(AppContainer.scope)
                                dropHandler: callId => {
                                    sidebar.controller.moveCall(callId, "")
                                    return true
                                }
                                onClicked: sidebar.controller.selectUnfiled()
                            }
                            Repeater {
                                model: sidebar.controller.folders

                                // Qt 6.4's linter cannot see this file's ids from an inline delegate.
                                // qmllint disable unqualified
                                FolderRow {
                                    id: folderRow
                                    required property var model
                                    objectName: "row.folder." + model.id
                                    Layout.fillWidth: true
                                    name: model.name
                                    isSelected: SidebarRules.isFolderSelected(AppContainer.scope, model.id)
                                    dropHandler: callId => {
                                        sidebar.controller.moveCall(callId, folderRow.model.id)
                                        return true
                                    }
                                    onClicked: sidebar.controller.selectFolder(model.id)
                                    onContextMenuRequested: point => folderMenu.openFor(folderRow, point, folderRow.model.id)
                                }
                                // qmllint enable unqualified
                            }
                        }
                        SidebarPlainButton {
                            id: newFolder
                            objectName: "sidebar.newFolder"
                            Layout.fillWidth: true
                            topPadding: 4
                            bottomPadding: 4
                            text: "Nuova cartella"
                            iconName: "plus"
                            iconSize: 10
                            tint: Theme.inkSecond
                            onClicked: sidebar.controller.requestNewFolder()
                        }
                    }

                    ColumnLayout {
                        objectName: "sidebar.people"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        visible: sidebar.controller.hasPeople
                        spacing: 4

                        SidebarSectionHeader {
                            Layout.fillWidth: true
                            text: "Persone"
                        }
                        SidebarList {
                            id: peopleList
                            objectName: "sidebar.peopleList"
                            Layout.fillWidth: true
                            onCurrentRowChanged: sidebar.revealKeyboard()
                            onVisibleChanged: sidebar.handOnFrom(peopleList)

                            Repeater {
                                model: sidebar.controller.people

                                // Qt 6.4's linter cannot see this file's ids from an inline delegate.
                                // qmllint disable unqualified
                                PersonRow {
                                    required property var model
                                    objectName: "row.person." + model.name
                                    Layout.fillWidth: true
                                    name: model.name
                                    count: model.count
                                    isSelected: SidebarRules.isPersonSelected(AppContainer.scope, model.name)
                                    onClicked: sidebar.controller.selectPerson(model.name)
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }

                    SidebarPlainButton {
                        id: connectCalendar
                        objectName: "sidebar.connectCalendar"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 12
                        visible: !AppContainer.calendarEnabled
                        text: "Collega il calendario"
                        iconName: "calendar.badge.plus"
                        tint: Theme.accent
                        onClicked: sidebar.controller.connectCalendar()
                        // Gone once the calendar is connected: the keyboard goes on.
                        onVisibleChanged: sidebar.handOnFrom(connectCalendar)
                    }

                    ColumnLayout {
                        objectName: "sidebar.meetings"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 8
                        visible: AppContainer.calendarEnabled && meetingRows.count > 0
                        spacing: 4

                        SidebarSectionHeader {
                            Layout.fillWidth: true
                            label: true
                            text: "PROSSIMI"
                        }
                        SidebarList {
                            id: meetingList
                            objectName: "sidebar.meetingList"
                            Layout.fillWidth: true
                            onCurrentRowChanged: sidebar.revealKeyboard()
                            onVisibleChanged: sidebar.handOnFrom(meetingList)

                            Repeater {
                                id: meetingRows
                                model: sidebar.controller.meetings

                                // Qt 6.4's linter cannot see this file's ids from an inline delegate.
                                // qmllint disable unqualified
                                MeetingRow {
                                    required property var model
                                    objectName: "row.meeting." + model.id
                                    Layout.fillWidth: true
                                    title: model.title
                                    start: model.start
                                    hasJoinURL: model.hasJoinURL
                                    isNow: model.id === sidebar.controller.currentMeetingId
                                    onClicked: sidebar.controller.startMeeting(model.id)
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }
                }
            }

            // Where more of the sections lies below, their last rows fade into the panel
            // rather than end in a row cut in half.
            Rectangle {
                id: sectionsFade
                objectName: "sidebar.sectionsFade"
                anchors.bottom: sections.bottom
                width: parent.width - (sectionsBar.visible ? sectionsBar.width : 0)
                height: Math.min(28, sections.height / 3)
                visible: sections.interactive && sections.contentY + sections.height < sections.contentHeight - 1
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0) }
                    GradientStop { position: 1; color: Theme.panel }
                }
            }

            // Where more of the sections lies above, their first rows fade out of the panel
            // rather than begin with a row cut in half.
            Rectangle {
                id: sectionsTopFade
                objectName: "sidebar.sectionsTopFade"
                anchors.top: sections.top
                width: sectionsFade.width
                height: sectionsFade.height
                visible: sections.interactive && sections.contentY > 1
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.panel }
                    GradientStop { position: 1; color: Qt.rgba(Theme.panel.r, Theme.panel.g, Theme.panel.b, 0) }
                }
            }

            // A line under the sections while they scroll.
            Rectangle {
                anchors.top: sections.bottom
                width: parent.width
                height: 1
                visible: sections.interactive
                color: Theme.border
            }

            CallList {
                id: callList
                objectName: "sidebar.callList"
                anchors.top: sections.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                topMargin: 4
                bottomMargin: 4
                visible: sidebar.controller.hasCalls
                controller: sidebar.controller
                onContextMenuRequested: (item, point, callId) => callMenu.openFor(item, point, callId)
                // Emptied under the keyboard (a search without results, the last call moved or
                // deleted): the keyboard goes back to the search field instead of a hidden list,
                // also when the list hid while its menu or a question had the keyboard.
                onVisibleChanged: if (!visible && activeFocus && sidebar.visible) searchField.input.forceActiveFocus()
                FocusKeeper.fallback: searchField.input
            }

            ColumnLayout {
                objectName: "sidebar.emptyList"
                anchors.top: sections.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                visible: !sidebar.controller.hasCalls
                spacing: 8

                readonly property var spec: SidebarRules.emptyList(sidebar.controller.search)

                Item { Layout.fillHeight: true }
                Icon {
                    objectName: "symbol"
                    Layout.alignment: Qt.AlignHCenter
                    name: parent.spec.symbol
                    size: 22
                    color: Theme.inkThird
                }
                Text {
                    objectName: "text"
                    Layout.alignment: Qt.AlignHCenter
                    text: parent.spec.text
                    textFormat: Text.PlainText
                    font: Theme.font(12, Font.Medium)
                    color: Theme.inkSecond
                }
                Item { Layout.fillHeight: true }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        AccountRow {
            objectName: "sidebar.account"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            user: sidebar.controller.currentUser
            onSettings: sidebar.openSettings()
            onSignOut: sidebar.controller.signOut()
        }
    }

    // The find key: the search field, its text selected so that typing replaces it.
    function focusSearch() {
        searchField.input.forceActiveFocus(Qt.ShortcutFocusReason)
        searchField.input.selectAll()
    }

    // What the keyboard is on in the sections (a list's current row, a button) scrolls into
    // sight; the first row of a list brings its heading with it.
    function revealKeyboard() {
        const focused = sidebar.Window.activeFocusItem
        for (let item = focused; item; item = item.parent) {
            if (item === sectionColumn) {
                const list = focused as SidebarList
                if (!list)
                    sections.reveal(focused, null)
                else if (list.currentRow)
                    sections.reveal(list.currentRow, list.currentIndex === 0 ? list.parent : null)
                return
            }
        }
    }
    Connections {
        target: sidebar.Window.window
        function onActiveFocusItemChanged() { sidebar.revealKeyboard() }
    }

    // A stop of the sections gone while the keyboard was on it (the people or the meetings with
    // none left, "Collega il calendario" once connected) hands the keyboard on to the next stop
    // that is shown, instead of keeping it hidden.
    function handOnFrom(stop: Item) {
        if (stop.visible || !stop.activeFocus || !sidebar.visible)
            return
        const stops = [folderList, newFolder, peopleList, connectCalendar, meetingList, callList]
        for (let i = stops.indexOf(stop) + 1; i < stops.length; ++i) {
            if (stops[i].visible) {
                stops[i].forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        searchField.input.forceActiveFocus()
    }

    LibraryMenu {
        id: folderMenu
        objectName: "menu.folder"

        property string folderId

        function openFor(item, point, id) {
            folderId = id
            popup(item, point.x, point.y)
        }

        LibraryMenuItem {
            objectName: "menu.folder.rename"
            text: "Rinomina"
            onTriggered: sidebar.controller.requestRenameFolder(folderMenu.folderId)
        }
        LibraryMenuItem {
            objectName: "menu.folder.delete"
            text: "Elimina"
            destructive: true
            onTriggered: sidebar.controller.requestDeleteFolder(folderMenu.folderId)
        }
    }

    LibraryMenu {
        id: callMenu
        objectName: "menu.call"

        property string callId

        function openFor(item, point, id) {
            callId = id
            while (moveMenu.count > 0) {
                const old = moveMenu.takeItem(0)
                old.destroy()
            }
            for (const entry of sidebar.controller.moveMenuEntries()) {
                if (entry.kind === "separator") {
                    moveMenu.addItem(separatorEntry.createObject(moveMenu.contentItem))
                } else {
                    moveMenu.addItem(folderEntry.createObject(moveMenu.contentItem, {
                        text: entry.text,
                        folderId: entry.folderId,
                        objectName: entry.kind === "none" ? "menu.call.moveTo.none"
                                                          : "menu.call.moveTo." + entry.folderId
                    }))
                }
            }
            popup(item, point.x, point.y)
        }

        LibraryMenuItem {
            objectName: "menu.call.rename"
            text: "Rinomina"
            onTriggered: sidebar.controller.requestRenameCall(callMenu.callId)
        }
        LibraryMenu {
            id: moveMenu
            objectName: "menu.call.moveTo"
            title: "Sposta in…"
        }
        LibraryMenuItem {
            objectName: "menu.call.delete"
            text: "Elimina"
            destructive: true
            onTriggered: sidebar.controller.requestDeleteCall(callMenu.callId)
        }
    }

    // Qt 6.4's linter cannot see this file's ids from an inline component.
    // qmllint disable unqualified
    Component {
        id: folderEntry

        LibraryMenuItem {
            property string folderId
            onTriggered: sidebar.controller.moveCall(callMenu.callId, folderId)
        }
    }
    Component {
        id: separatorEntry

        LibraryMenuSeparator {}
    }
    // qmllint enable unqualified
}
