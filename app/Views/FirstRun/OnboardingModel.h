#pragma once

#include "app/Permissions/PermissionProbe.h"
#include "core/Auth/AuthState.h"
#include "platform/desktop/SettingsLauncher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace nolari {

class AuthPort;
class CalendarPort;
class PermissionRequester;
class SettingsPort;

// The first-run card: signing in, the capture permissions, then the two API keys of the own-keys
// mode. It never closes itself: the root view replaces it once the user is signed in with usable
// keys. Main thread only.
//
// Statuses are PermissionStatus values. The card calls appear() when it is first shown; from
// then on the permissions are read every 1.5 s while the permissions step shows, when the
// sign-in moves the card there, and when a grant or connect request returns.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the application over its services")
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString deepgramKey READ deepgramKey WRITE setDeepgramKey NOTIFY deepgramKeyChanged)
    Q_PROPERTY(QString anthropicKey READ anthropicKey WRITE setAnthropicKey NOTIFY anthropicKeyChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int micStatus READ micStatusValue NOTIFY statusesChanged)
    Q_PROPERTY(int screenStatus READ screenStatusValue NOTIFY statusesChanged)
    Q_PROPERTY(int calStatus READ calStatusValue NOTIFY statusesChanged)
    Q_PROPERTY(bool showPermissionHint READ showPermissionHint NOTIFY statusesChanged)
    Q_PROPERTY(bool calendarEnabled READ calendarEnabled NOTIFY calendarEnabledChanged)
    Q_PROPERTY(SignInKind signingIn READ signingIn NOTIFY signInChanged)
    Q_PROPERTY(QString authErrorText READ authErrorText NOTIFY signInChanged)
    Q_PROPERTY(bool appleBusy READ appleBusy NOTIFY signInChanged)
    Q_PROPERTY(bool googleBusy READ googleBusy NOTIFY signInChanged)
    Q_PROPERTY(bool signInDisabled READ signInDisabled NOTIFY signInChanged)
    Q_PROPERTY(double appleOpacity READ appleOpacity NOTIFY signInChanged)
    Q_PROPERTY(double googleOpacity READ googleOpacity NOTIFY signInChanged)
    Q_PROPERTY(QUrl deepgramConsoleUrl READ deepgramConsoleUrl CONSTANT)
    Q_PROPERTY(QUrl anthropicKeysUrl READ anthropicKeysUrl CONSTANT)

public:
    enum class Step { Auth, Permissions, Keys };
    Q_ENUM(Step)
    enum class SignInKind { None, Apple, Google };
    Q_ENUM(SignInKind)

    // How one sign-in button looks: the spinner in place of the icon, disabled, its opacity.
    struct ButtonState {
        bool busy = false;
        bool disabled = false;
        double opacity = 1.0;
        bool operator==(const ButtonState&) const = default;
    };
    // Both buttons are disabled while the account store is busy; the one whose sign-in runs
    // shows the spinner at full strength, the other dims to 0.6.
    static ButtonState buttonState(bool authBusy, SignInKind signingIn, SignInKind button);

    // The ports outlive the model.
    struct Services {
        AuthPort* auth = nullptr;
        SettingsPort* settings = nullptr;
        CalendarPort* calendar = nullptr;
        std::shared_ptr<PermissionProbe> probe;
        std::shared_ptr<PermissionRequester> requester;
        std::shared_ptr<SettingsLauncher> launcher;
    };

    explicit OnboardingModel(Services services, QObject* parent = nullptr);
    ~OnboardingModel() override;

    Step step() const { return m_step; }
    const QString& deepgramKey() const { return m_deepgramKey; }
    void setDeepgramKey(const QString& key);
    const QString& anthropicKey() const { return m_anthropicKey; }
    void setAnthropicKey(const QString& key);
    // Both fields hold more than blanks, and the keys are not being written.
    bool canContinue() const;
    // "Inizia" is writing the keys (the keyring may be waiting for its unlock prompt).
    bool isSavingKeys() const { return m_savingKeys; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    PermissionStatus micStatus() const { return m_statuses.mic; }
    PermissionStatus screenStatus() const { return m_statuses.screen; }
    PermissionStatus calStatus() const { return m_statuses.cal; }
    int micStatusValue() const { return int(m_statuses.mic); }
    int screenStatusValue() const { return int(m_statuses.screen); }
    int calStatusValue() const { return int(m_statuses.cal); }
    // Until the microphone and the system audio are both granted (the calendar is optional).
    bool showPermissionHint() const;
    bool calendarEnabled() const;
    SignInKind signingIn() const { return m_signingIn; }
    QString authErrorText() const;
    bool appleBusy() const { return button(SignInKind::Apple).busy; }
    bool googleBusy() const { return button(SignInKind::Google).busy; }
    bool signInDisabled() const { return button(SignInKind::Apple).disabled; }
    double appleOpacity() const { return button(SignInKind::Apple).opacity; }
    double googleOpacity() const { return button(SignInKind::Google).opacity; }
    // Where the keys step's "Ottieni la chiave ↗" links lead.
    QUrl deepgramConsoleUrl() const;
    QUrl anthropicKeysUrl() const;
    // The 1.5 s ticker, running from appear() for the model's life.
    const QTimer& ticker() const { return m_ticker; }

    // The card is shown for the first time: a signed-in user goes straight to the permissions
    // step (nothing is read yet: the first tick reads). Later calls do nothing.
    Q_INVOKABLE void appear();
    // The ticker's work: reads the permissions while the permissions step shows.
    void tick();
    // Reads the three permissions (without waiting for the sound server).
    void refresh();
    // Signs in with that provider; nothing while the account store is busy.
    Q_INVOKABLE void startSignIn(nolari::OnboardingModel::SignInKind kind);
    // Asks for the microphone, then reads the permissions again.
    Q_INVOKABLE void grantMic();
    // Turns the calendar on (asking for access), then reads the permissions again.
    Q_INVOKABLE void connectCalendar();
    // Turns the calendar off and empties the upcoming meetings at once; nothing is revoked.
    Q_INVOKABLE void disableCalendar();
    void open(SettingsPane pane);
    Q_INVOKABLE void openMicrophoneSettings() { open(SettingsPane::Microphone); }
    Q_INVOKABLE void openSystemAudioSettings() { open(SettingsPane::SystemAudio); }
    Q_INVOKABLE void openCalendarSettings() { open(SettingsPane::Calendar); }
    // "Continua": to the keys step, whatever was granted.
    Q_INVOKABLE void continueToKeys();
    // "Indietro": back to the permissions step; the typed keys stay.
    Q_INVOKABLE void back();
    // "Inizia": stores both keys without the blanks around them, off the window's thread, then
    // recomputes whether usable keys exist (after a failure too). Nothing while canContinue is
    // false.
    Q_INVOKABLE void finish();

signals:
    void stepChanged();
    void deepgramKeyChanged();
    void anthropicKeyChanged();
    void canContinueChanged();
    void errorMessageChanged();
    void statusesChanged();
    void calendarEnabledChanged();
    void signInChanged();

private:
    void onAuthStateChanged();
    void setStep(Step step);
    void setErrorMessage(std::optional<QString> message);
    void setSigningIn(SignInKind kind);
    ButtonState button(SignInKind kind) const;
    QCoro::Task<void> signIn(SignInKind kind);

    Services m_services;
    Step m_step = Step::Auth;
    QString m_deepgramKey;
    QString m_anthropicKey;
    std::optional<QString> m_errorMessage;
    PermissionRowStatuses m_statuses;
    SignInKind m_signingIn = SignInKind::None;
    AuthState m_lastAuthState;
    bool m_appeared = false;
    bool m_savingKeys = false;
    QTimer m_ticker;
};

} // namespace nolari
