/*
 * Drives the first-run card through the Auth, Permissions and Keys steps. After appear, auth
 * signals move the card from Auth to Permissions once the user is signed in. A 1.5 s ticker
 * rereads permission statuses while the card is on Permissions. finish writes both keys in a
 * background coroutine, blocks canContinue meanwhile, and reports any failure as the error
 * message. Each coroutine holds the model through a QPointer, because the card can be destroyed
 * while a sign-in or a key write is pending.
 */
#include "app/Views/FirstRun/OnboardingModel.h"

#include "app/Permissions/PermissionRequester.h"
#include "app/Views/FirstRun/AuthPort.h"
#include "app/Views/Settings/CalendarPort.h"
#include "app/Views/Settings/KeyWriting.h"
#include "app/Views/Settings/PermissionActions.h"
#include "app/Views/Settings/SettingsPort.h"
#include "app/Views/Settings/SettingsRules.h"
#include "core/Text/Error.h"

#include <QPointer>

namespace nolari {

namespace {

constexpr std::chrono::milliseconds kTickInterval{1500};

} // namespace

OnboardingModel::ButtonState OnboardingModel::buttonState(bool authBusy, SignInKind signingIn,
                                                          SignInKind button) {
    ButtonState state;
    // Example: with Google signing in, the Google button is busy and disabled at opacity 1.0, and
    // the Apple button is disabled, not busy, at 0.6. When the store is not busy, both buttons are
    // enabled at 1.0.
    state.busy = authBusy && signingIn == button;
    state.disabled = authBusy;
    state.opacity = state.disabled && !state.busy ? 0.6 : 1.0;
    return state;
}

OnboardingModel::OnboardingModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_lastAuthState(m_services.auth->state()) {
    m_ticker.setInterval(kTickInterval);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &OnboardingModel::tick);
    connect(m_services.auth, &AuthPort::stateChanged, this, &OnboardingModel::onAuthStateChanged);
    connect(m_services.auth, &AuthPort::isBusyChanged, this, &OnboardingModel::signInChanged);
    connect(m_services.auth, &AuthPort::errorTextChanged, this, &OnboardingModel::signInChanged);
    connect(m_services.calendar, &CalendarPort::calendarEnabledChanged, this,
            &OnboardingModel::calendarEnabledChanged);
}

OnboardingModel::~OnboardingModel() = default;

void OnboardingModel::setDeepgramKey(const QString& key) {
    if (key == m_deepgramKey)
        return;
    m_deepgramKey = key;
    emit deepgramKeyChanged();
    // canContinue depends on both keys, so each key change notifies it again.
    emit canContinueChanged();
}

void OnboardingModel::setAnthropicKey(const QString& key) {
    if (key == m_anthropicKey)
        return;
    m_anthropicKey = key;
    emit anthropicKeyChanged();
    emit canContinueChanged();
}

bool OnboardingModel::canContinue() const {
    // What counts as a key is decided by storedKeyText. An empty result blocks continuing, and so
    // does a save still in progress.
    return !m_savingKeys && !storedKeyText(m_deepgramKey).isEmpty() &&
           !storedKeyText(m_anthropicKey).isEmpty();
}

bool OnboardingModel::showPermissionHint() const {
    // The calendar status plays no part; the hint stays until both mic and screen are granted.
    return m_statuses.mic != PermissionStatus::granted || m_statuses.screen != PermissionStatus::granted;
}

bool OnboardingModel::calendarEnabled() const {
    return m_services.calendar->calendarEnabled();
}

QString OnboardingModel::authErrorText() const {
    return m_services.auth->errorText().value_or(QString());
}

QUrl OnboardingModel::deepgramConsoleUrl() const {
    return nolari::deepgramConsoleUrl();
}

QUrl OnboardingModel::anthropicKeysUrl() const {
    return nolari::anthropicKeysUrl();
}

OnboardingModel::ButtonState OnboardingModel::button(SignInKind kind) const {
    return buttonState(m_services.auth->isBusy(), m_signingIn, kind);
}

void OnboardingModel::appear() {
    if (m_appeared)
        return;
    m_appeared = true;
    // Read again here because onAuthStateChanged ignores changes before appear. A user already
    // signed in skips Auth. m_appeared makes later calls no-ops, so the ticker is started once.
    m_lastAuthState = m_services.auth->state();
    if (m_lastAuthState.isSignedIn() && m_step == Step::Auth)
        setStep(Step::Permissions);
    m_ticker.start();
}

void OnboardingModel::tick() {
    // The timer keeps running on other steps, but its ticks do nothing there.
    if (m_step == Step::Permissions)
        refresh();
}

// Only a real change counts: the account store notifies also when it assigns the same state.
void OnboardingModel::onAuthStateChanged() {
    const AuthState state = m_services.auth->state();
    if (state == m_lastAuthState)
        return;
    m_lastAuthState = state;
    // The card moves on only after appear, only when signed in, and only from Auth. Signing out
    // never moves it back.
    if (!m_appeared || !state.isSignedIn() || m_step != Step::Auth)
        return;
    setErrorMessage(std::nullopt);
    // Refreshed before the switch, so the Permissions step opens with current statuses.
    refresh();
    setStep(Step::Permissions);
}

void OnboardingModel::refresh() {
    const PermissionRowStatuses read =
        readPermissionRows(*m_services.probe, m_services.calendar->access(), m_statuses);
    if (read == m_statuses)
        return;
    m_statuses = read;
    emit statusesChanged();
}

void OnboardingModel::startSignIn(SignInKind kind) {
    // Ignored while the store is busy, which allows one sign-in at a time. None is not a button.
    if (kind == SignInKind::None || m_services.auth->isBusy())
        return;
    // The task is not awaited; it runs on by itself until the sign-in ends.
    signIn(kind);
}

QCoro::Task<void> OnboardingModel::signIn(SignInKind kind) {
    setSigningIn(kind);
    // The model can be destroyed during the await, and self becomes null then. The port is copied
    // to a local because it outlives the card.
    const QPointer<OnboardingModel> self(this);
    AuthPort* auth = m_services.auth;
    if (kind == SignInKind::Google) {
        auto signingIn = auth->signInGoogle();
        co_await std::move(signingIn);
    } else {
        auto signingIn = auth->signInApple();
        co_await std::move(signingIn);
    }
    // A successful sign-in in proxy mode has the root view drop the card meanwhile.
    if (!self)
        co_return;
    // Clearing the kind drops the busy state from the button.
    setSigningIn(SignInKind::None);
}

void OnboardingModel::grantMic() {
    const std::shared_ptr<PermissionRequester> requester = m_services.requester;
    refreshAfter(QPointer<OnboardingModel>(this), requester->requestMic(), requester);
}

void OnboardingModel::connectCalendar() {
    refreshAfter(QPointer<OnboardingModel>(this), m_services.calendar->enableCalendar());
}

void OnboardingModel::disableCalendar() {
    turnCalendarOff(*m_services.calendar);
}

void OnboardingModel::open(SettingsPane pane) {
    m_services.launcher->open(pane);
}

void OnboardingModel::continueToKeys() {
    setErrorMessage(std::nullopt);
    setStep(Step::Keys);
}

void OnboardingModel::back() {
    setErrorMessage(std::nullopt);
    setStep(Step::Permissions);
}

void OnboardingModel::finish() {
    // canContinue is false while m_savingKeys is set, so a second finish during a save returns
    // here.
    if (!canContinue())
        return;
    setErrorMessage(std::nullopt);
    m_savingKeys = true;
    emit canContinueChanged();
    // Inputs are parameters, not captures, so they live in the coroutine frame after the lambda
    // temporary is gone and finish has returned.
    [](QPointer<OnboardingModel> self, QPointer<SettingsPort> settings, QString deepgram,
       QString anthropic) -> QCoro::Task<void> {
        auto writing = writeKeysInBackground(
            settings->secrets(), {{SecretKey::deepgram, deepgram}, {SecretKey::anthropic, anthropic}});
        const KeyWriteResult result = co_await std::move(writing);
        // After the await the model may be gone. Its state is updated only while it still exists.
        if (self) {
            self->m_savingKeys = false;
            emit self->canContinueChanged();
            if (result.failure)
                self->setErrorMessage(
                    QStringLiteral("Impossibile salvare le chiavi nel portachiavi di sistema: ") +
                    textAfterColon(*result.failure));
        }
        // Also after a failure: a write that failed half-way may have changed what is stored.
        if (settings)
            settings->refreshHasKeys();
    }(QPointer<OnboardingModel>(this), QPointer<SettingsPort>(m_services.settings), m_deepgramKey,
                          m_anthropicKey);
}

// Each setter below emits only on a real change.
void OnboardingModel::setStep(Step step) {
    if (step == m_step)
        return;
    m_step = step;
    emit stepChanged();
}

void OnboardingModel::setErrorMessage(std::optional<QString> message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void OnboardingModel::setSigningIn(SignInKind kind) {
    if (kind == m_signingIn)
        return;
    m_signingIn = kind;
    emit signInChanged();
}

} // namespace nolari
