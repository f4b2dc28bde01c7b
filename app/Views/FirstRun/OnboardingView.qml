import QtQuick
import QtQuick.Layouts
import Nolari

// The first-run card: signing in, then the capture permissions, then the two API keys of the
// own-keys mode. The card never leaves by itself: the root view replaces it once the user is
// signed in with usable keys. Every rule is in the model; texts from data are plain text.
Rectangle {
    id: view

    // The card's rules. Left empty, one is made over the application container.
    property OnboardingModel model: null
    readonly property int step: model ? model.step : OnboardingModel.Auth
    // The sign-in button last pressed: it takes the keyboard back when the sign-in fails.
    property Item signInButton: appleButton
    property bool signInWasDisabled: false

    objectName: "onboardingScreen"
    color: Theme.bg
    implicitWidth: 720
    implicitHeight: 640

    Component.onCompleted: {
        if (!model)
            model = ScreenModels.onboarding(view);
        if (model)
            model.appear();
    }

    // A sign-in disables both buttons, which takes the keyboard off them; once it ends without
    // leaving the step, the button pressed has it again.
    Connections {
        target: view.model
        function onSignInChanged() {
            const disabled = view.model.signInDisabled
            if (view.signInWasDisabled && !disabled)
                authStep.takeKeyboardSoon()
            view.signInWasDisabled = disabled
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        CardShadow {
            x: card.x
            y: card.y
            width: card.width
            height: card.height
            radius: 12
        }

        Panel {
            id: card
            objectName: "card"
            x: Math.round((parent.width - width) / 2)
            y: Math.round(Math.max(24, (view.height - height) / 2))
            width: 520
            radius: 12
            padding: 32

            ColumnLayout {
                width: card.availableWidth
                spacing: 24

                Row {
                    objectName: "stepIndicator"
                    spacing: 2
                    Accessible.ignored: true

                    Repeater {
                        model: 3

                        // qmllint disable unqualified
                        Rectangle {
                            required property int index

                            objectName: "stepMark" + index
                            width: 24
                            height: 4
                            radius: 2
                            color: index === view.step ? Theme.accent : Theme.border
                        }
                        // qmllint enable unqualified
                    }
                }

                Item {
                    Layout.fillWidth: true
                    implicitHeight: view.step === OnboardingModel.Auth ? authStep.implicitHeight
                                  : view.step === OnboardingModel.Permissions ? permissionsStep.implicitHeight
                                  : keysStep.implicitHeight

                    StepPage {
                        id: authStep
                        objectName: "authStep"
                        current: view.step === OnboardingModel.Auth
                        spacing: 24
                        // The button of the sign-in last started, once both are usable again.
                        primary: view.signInButton

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 12

                            Text {
                                text: "ACCEDI"
                                textFormat: Text.PlainText
                                font: Theme.font(11, Font.DemiBold, 1.5)
                                color: Theme.inkThird
                            }
                            Text {
                                objectName: "welcomeTitle"
                                Layout.fillWidth: true
                                text: "Benvenuto in Nolari"
                                textFormat: Text.PlainText
                                font: Theme.roundedFont(26, Font.Bold)
                                color: Theme.ink
                                wrapMode: Text.Wrap
                            }
                            BodyText {
                                Layout.fillWidth: true
                                text: "Accedi per iniziare. Le tue note restano sul tuo computer."
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8

                            AuthProviderButton {
                                id: appleButton
                                objectName: "appleButton"
                                Layout.fillWidth: true
                                kind: "apple"
                                busy: view.model ? view.model.appleBusy : false
                                enabled: view.model ? !view.model.signInDisabled : false
                                opacity: view.model ? view.model.appleOpacity : 1
                                onClicked: {
                                    view.signInButton = appleButton
                                    view.model.startSignIn(OnboardingModel.Apple)
                                }
                            }
                            AuthProviderButton {
                                id: googleButton
                                objectName: "googleButton"
                                Layout.fillWidth: true
                                kind: "google"
                                busy: view.model ? view.model.googleBusy : false
                                enabled: view.model ? !view.model.signInDisabled : false
                                opacity: view.model ? view.model.googleOpacity : 1
                                onClicked: {
                                    view.signInButton = googleButton
                                    view.model.startSignIn(OnboardingModel.Google)
                                }
                            }
                        }

                        InlineError {
                            objectName: "authError"
                            Layout.fillWidth: true
                            text: view.model ? view.model.authErrorText : ""
                        }

                        Row {
                            spacing: 8

                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "lock.fill"
                                size: 11
                                color: Theme.inkThird
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Accesso sicuro. Nolari non pubblica nulla a tuo nome."
                                textFormat: Text.PlainText
                                font: Theme.font(11)
                                color: Theme.inkThird
                            }
                        }
                    }

                    StepPage {
                        id: permissionsStep
                        objectName: "permissionsStep"
                        current: view.step === OnboardingModel.Permissions
                        spacing: 16
                        primary: continueButton

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8

                            Text {
                                Layout.fillWidth: true
                                text: "Permetti a Nolari di trascrivere le tue call"
                                textFormat: Text.PlainText
                                font: Theme.roundedFont(20, Font.DemiBold)
                                color: Theme.ink
                                wrapMode: Text.Wrap
                            }
                            BodyText {
                                Layout.fillWidth: true
                                text: "Servono il microfono (la tua voce) e l'audio di sistema (l'audio dell'interlocutore). Il calendario è facoltativo."
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 12

                            PermissionRow {
                                objectName: "micRow"
                                Layout.fillWidth: true
                                title: "Microfono"
                                icon: "mic.fill"
                                subtitle: "La tua voce durante la call."
                                status: view.model ? view.model.micStatus : PermissionStatus.NotDetermined
                                hasGrant: true
                                grantLabel: "Concedi"
                                onGrant: view.model.grantMic()
                                onOpen: view.model.openMicrophoneSettings()
                            }
                            PermissionRow {
                                objectName: "screenRow"
                                Layout.fillWidth: true
                                title: "Audio di sistema"
                                icon: "rectangle.dashed.badge.record"
                                subtitle: "L'audio dell'interlocutore (sistema)."
                                status: view.model ? view.model.screenStatus : PermissionStatus.NotDetermined
                                hasGrant: false
                                grantLabel: "Concedi"
                                onOpen: view.model.openSystemAudioSettings()
                            }
                            CalendarPermissionRow {
                                objectName: "calendarRow"
                                Layout.fillWidth: true
                                subtitle: "Facoltativo — i prossimi meeting."
                                calendarEnabled: view.model ? view.model.calendarEnabled : false
                                status: view.model ? view.model.calStatus : PermissionStatus.NotDetermined
                                onConnect: view.model.connectCalendar()
                                onDisable: view.model.disableCalendar()
                                onOpenSettings: view.model.openCalendarSettings()
                            }
                        }

                        Row {
                            objectName: "permissionHint"
                            visible: view.model ? view.model.showPermissionHint : true
                            spacing: 8

                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "info.circle"
                                size: 11
                                color: Theme.inkThird
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Puoi concederli anche più tardi in Impostazioni."
                                textFormat: Text.PlainText
                                font: Theme.font(11)
                                color: Theme.inkThird
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12

                            Item { Layout.fillWidth: true }
                            PrimaryButton {
                                id: continueButton
                                objectName: "continueButton"
                                text: "Continua"
                                onClicked: view.model.continueToKeys()
                            }
                        }
                    }

                    StepPage {
                        id: keysStep
                        objectName: "keysStep"
                        current: view.step === OnboardingModel.Keys
                        spacing: 24
                        // Typed text lands in the first key.
                        primary: deepgramField.field

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8

                            Text {
                                text: "Collega i due servizi"
                                textFormat: Text.PlainText
                                font: Theme.roundedFont(20, Font.DemiBold)
                                color: Theme.ink
                            }
                            BodyText {
                                Layout.fillWidth: true
                                text: "Nolari li usa per ascoltare e scrivere. Le chiavi restano nel portachiavi di sistema — non le salviamo mai su disco."
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 16

                            KeyField {
                                id: deepgramField
                                objectName: "deepgramField"
                                Layout.fillWidth: true
                                title: "Deepgram · trascrizione"
                                placeholder: "Incolla la Deepgram API key"
                                text: view.model ? view.model.deepgramKey : ""
                                helpURL: view.model ? view.model.deepgramConsoleUrl : ""
                                helpLabel: "Ottieni la chiave ↗"
                                onTextEdited: text => view.model.deepgramKey = text
                            }
                            KeyField {
                                objectName: "anthropicField"
                                Layout.fillWidth: true
                                title: "Anthropic · note"
                                placeholder: "Incolla la Anthropic API key"
                                text: view.model ? view.model.anthropicKey : ""
                                helpURL: view.model ? view.model.anthropicKeysUrl : ""
                                helpLabel: "Ottieni la chiave ↗"
                                onTextEdited: text => view.model.anthropicKey = text
                            }
                        }

                        InlineError {
                            objectName: "keysError"
                            Layout.fillWidth: true
                            text: view.model ? view.model.errorMessage : ""
                            shown: view.model ? view.model.hasErrorMessage : false
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12

                            SecondaryButton {
                                objectName: "backButton"
                                text: "Indietro"
                                onClicked: view.model.back()
                            }
                            Item { Layout.fillWidth: true }
                            PrimaryButton {
                                objectName: "startButton"
                                text: "Inizia"
                                enabled: view.model ? view.model.canContinue : false
                                onClicked: view.model.finish()
                            }
                        }
                    }
                }
            }
        }
    }
}
