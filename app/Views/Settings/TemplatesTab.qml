import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Nolari

// "Template": the user's own templates (edit, delete), the form that creates one or changes the
// one being edited, and the names of the built-in templates. Tab moves on from the instructions
// as from any field; a button that goes away under the keyboard ("Aggiungi" emptying the form,
// "Annulla", a row's "Elimina") leaves it on the name field.
SettingsPage {
    id: tab

    required property TemplateEditorModel model

    columnSpacing: 16
    FocusKeeper.fallback: nameField

    Text {
        objectName: "explanation"
        Layout.fillWidth: true
        text: "Crea template su misura per i tuoi tipi di call. Le istruzioni guidano Claude nel dare struttura alle note."
        textFormat: Text.PlainText
        font: Theme.font(12)
        color: Theme.inkSecond
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        objectName: "customs"
        Layout.fillWidth: true
        visible: tab.model.hasCustoms
        spacing: 8

        SectionTitle { text: "I tuoi template" }

        Repeater {
            model: tab.model.customs

            // Qt 6.4's linter cannot see this file's ids from an inline delegate.
            // qmllint disable unqualified
            delegate: RowLayout {
                id: customRow

                required property string templateId
                required property string name
                required property string addendum
                required property bool showsAddendum

                objectName: "custom." + templateId
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        objectName: "name"
                        Layout.fillWidth: true
                        text: customRow.name
                        textFormat: Text.PlainText
                        font: Theme.font(13, Font.Medium)
                        color: Theme.ink
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        objectName: "addendum"
                        Layout.fillWidth: true
                        visible: customRow.showsAddendum
                        // One line: the first line of the instructions, cut at the end.
                        text: customRow.addendum
                        textFormat: Text.PlainText
                        font: Theme.font(11)
                        color: Theme.inkThird
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        wrapMode: Text.NoWrap
                    }
                }
                SecondaryButton {
                    objectName: "edit"
                    text: "Modifica"
                    onClicked: tab.model.startEditing(customRow.templateId)
                }
                SecondaryButton {
                    objectName: "delete"
                    text: "Elimina"
                    destructive: true
                    onClicked: tab.model.remove(customRow.templateId)
                }
            }
            // qmllint enable unqualified
        }
    }

    ColumnLayout {
        objectName: "editor"
        Layout.fillWidth: true
        spacing: 6

        SectionTitle {
            objectName: "heading"
            text: tab.model.heading
        }
        NolariFieldStyle {
            id: nameField
            objectName: "nameField"
            Layout.fillWidth: true
            placeholderText: "Nome (es. Retrospettiva)"
            text: tab.model.name
            onTextEdited: tab.model.name = text
        }
        ScrollView {
            objectName: "addendumScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            background: FieldFrame {
                focused: addendumField.activeFocus
            }

            TextArea {
                id: addendumField
                objectName: "addendumField"
                topPadding: 6
                bottomPadding: 6
                leftPadding: 12
                rightPadding: 12
                text: tab.model.addendum
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: Theme.font(13)
                color: Theme.ink
                selectionColor: Theme.accent
                selectedTextColor: Theme.onAccent
                selectByMouse: true
                background: null
                Accessible.name: "Istruzioni"
                TabLeaves.enabled: true
                onTextChanged: if (text !== tab.model.addendum) tab.model.addendum = text
            }
        }
        Hint {
            Layout.fillWidth: true
            text: "Istruzioni di struttura per Claude, es. \"Struttura in: obiettivi, rischi, decisioni, azioni\"."
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SecondaryButton {
                objectName: "cancelButton"
                visible: tab.model.isEditing
                text: "Annulla"
                onClicked: tab.model.resetForm()
            }
            Item { Layout.fillWidth: true }
            PrimaryButton {
                objectName: "commitButton"
                text: tab.model.commitText
                enabled: tab.model.canSave
                onClicked: tab.model.commit()
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        Text {
            text: "Template di sistema"
            textFormat: Text.PlainText
            font: Theme.font(11, Font.DemiBold)
            color: Theme.inkSecond
        }
        Hint {
            objectName: "builtInLine"
            Layout.fillWidth: true
            text: tab.model.builtInLine
        }
    }
}
