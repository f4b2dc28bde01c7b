#include "app/App/AuthStore.h"

#include "app/App/UnsavedEdits.h"
#include "core/Text/Error.h"

#include <QPointer>

namespace nolari {

AuthStore::AuthStore(std::shared_ptr<AuthProvider> provider, QObject* parent)
    : QObject(parent), m_provider(std::move(provider)) {
    if (!m_provider)
        return;
    m_provider->setSessionEndedHandler([self = QPointer<AuthStore>(this)] {
        if (self)
            self->endStoredSignIn();
    });
}

QString AuthStore::sessionEndedText() {
    return QStringLiteral(
        "Sei stato disconnesso dall'account (forse da un altro computer). Accedi di nuovo.");
}

void AuthStore::endStoredSignIn() {
    if (!m_state.isSignedIn())
        return;
    if (m_signOutHold && m_signOutHold()) {
        setSignOutHeld(true);
        return;
    }
    // Signing out takes the library, and the text typed in it, off the window. No question can be
    // asked here: the text is stored first, as at the session's end, or kept for the next start
    // where the library cannot take it now (locked).
    const QPointer<AuthStore> self(this);
    UnsavedEdits::shared().keepAll();
    if (!self || !m_state.isSignedIn())
        return;
    setErrorText(sessionEndedText());
    setState(AuthState::signedOut());
}

void AuthStore::releaseHeldSignOut() {
    if (m_signOutHeld)
        endStoredSignIn();
}

QCoro::Task<void> AuthStore::restore() {
    QPointer<AuthStore> self(this);
    const std::shared_ptr<AuthProvider> provider = m_provider; // outlives this object if need be
    std::optional<AuthUser> user;
    try {
        QCoro::Task<std::optional<AuthUser>> task = provider->restoreSession();
        user = co_await std::move(task);
    } catch (...) {
        user.reset(); // the provider promises not to raise; a failure counts as no sign-in
    }
    if (!self)
        co_return;
    setState(user ? AuthState::signedIn(*user) : AuthState::signedOut());
}

QCoro::Task<void> AuthStore::signInApple() {
    return signIn([](AuthProvider& provider) { return provider.signInWithApple(); });
}

QCoro::Task<void> AuthStore::signInGoogle() {
    return signIn([](AuthProvider& provider) { return provider.signInWithGoogle(); });
}

QCoro::Task<void> AuthStore::signIn(SignInCall call) {
    QPointer<AuthStore> self(this);
    const std::shared_ptr<AuthProvider> provider = m_provider;
    setErrorText(std::nullopt);
    setBusy(true);
    std::optional<AuthUser> user;
    std::optional<QString> failure;
    try {
        QCoro::Task<AuthUser> task = call(*provider);
        user = co_await std::move(task);
    } catch (...) {
        failure = currentErrorText();
    }
    if (!self)
        co_return;
    if (user) {
        setState(AuthState::signedIn(*user));
    } else {
        setErrorText(failure);
    }
    setBusy(false);
}

QCoro::Task<void> AuthStore::signOut() {
    QPointer<AuthStore> self(this);
    const std::shared_ptr<AuthProvider> provider = m_provider;
    setBusy(true);
    try {
        QCoro::Task<void> task = provider->signOut();
        co_await std::move(task);
    } catch (...) {
        // The provider promises not to raise; the local state becomes signed out all the same.
    }
    if (!self)
        co_return;
    setErrorText(std::nullopt);
    setState(AuthState::signedOut());
    setBusy(false);
}

void AuthStore::setState(AuthState state) {
    m_state = std::move(state);
    emit stateChanged();
    // Any new state settles a sign-out held for the sign-in it replaces.
    setSignOutHeld(false);
}

void AuthStore::setSignOutHeld(bool held) {
    if (m_signOutHeld == held)
        return;
    m_signOutHeld = held;
    emit signOutPendingChanged();
}

void AuthStore::setErrorText(std::optional<QString> text) {
    m_errorText = std::move(text);
    emit errorTextChanged();
}

void AuthStore::setBusy(bool busy) {
    m_isBusy = busy;
    emit isBusyChanged();
}

} // namespace nolari
