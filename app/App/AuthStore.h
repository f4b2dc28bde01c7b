#pragma once

#include "core/Auth/AuthProvider.h"
#include "core/Auth/AuthState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

// The account as the windows see it: the account state, the message of the last failed
// sign-in and whether a sign-in or sign-out runs. Main thread only. Every assignment notifies,
// in the order the operations below write.
//
// None of the operations raises: a failed sign-in ends in errorText. If the store goes away
// while an operation waits for the provider, the operation ends without touching it.
class AuthStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(nolari::AuthState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool signOutPending READ signOutPending NOTIFY signOutPendingChanged)

public:
    // Loading, no error text, not busy; asks the provider nothing. When the provider reports that
    // the stored sign-in ended (its renewal was refused), a signed-in store saves the text typed
    // and not saved, or keeps it for the next start where it can (UnsavedEdits::shared().keepAll()),
    // sets errorText to sessionEndedText() and becomes signed out, once no hold keeps it (see
    // setSignOutHold).
    explicit AuthStore(std::shared_ptr<AuthProvider> provider, QObject* parent = nullptr);

    const AuthState& state() const { return m_state; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool isBusy() const { return m_isBusy; }
    // The service ended the sign-in while a hold kept it: still signed in here until it lets go.
    bool signOutPending() const { return m_signOutHeld; }
    const std::shared_ptr<AuthProvider>& provider() const { return m_provider; }

    // The stored sign-in: signed in as its user, or signed out when there is none. Touches
    // neither errorText nor isBusy.
    QCoro::Task<void> restore();
    // Interactive sign-ins: errorText cleared and busy; then signed in as the user, or the
    // failure's text in errorText with the state left as it was; then not busy.
    QCoro::Task<void> signInApple();
    QCoro::Task<void> signInGoogle();
    // Busy; the provider signs out; errorText cleared, signed out, not busy.
    QCoro::Task<void> signOut();

    // While `holding` says so (a recording window open, or a call being stored: signing out
    // takes the library, and the window with it, away), a sign-in the service ends is not signed
    // out yet (signOutPending): releaseHeldSignOut(), called when what held it may have ended,
    // signs out then.
    void setSignOutHold(std::function<bool()> holding) { m_signOutHold = std::move(holding); }
    void releaseHeldSignOut();

    // Why the first-run card shows after the service ended the sign-in.
    static QString sessionEndedText();

signals:
    void stateChanged();
    void errorTextChanged();
    void isBusyChanged();
    void signOutPendingChanged();

private:
    using SignInCall = std::function<QCoro::Task<AuthUser>(AuthProvider&)>;
    QCoro::Task<void> signIn(SignInCall call);

    // The stored sign-in ended: the typed text saved, then signed out, unless held.
    void endStoredSignIn();
    void setState(AuthState state);
    void setErrorText(std::optional<QString> text);
    void setBusy(bool busy);
    void setSignOutHeld(bool held);

    const std::shared_ptr<AuthProvider> m_provider;
    AuthState m_state;
    std::optional<QString> m_errorText;
    bool m_isBusy = false;
    std::function<bool()> m_signOutHold;
    // The service ended the sign-in while the hold was on.
    bool m_signOutHeld = false;
};

} // namespace nolari
