#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

// One sign-in waiting for its callback: resolved exactly once, by the callback, by "Annulla" or by
// a launch that failed.
class PendingSignIn : public QObject {
    Q_OBJECT
public:
    bool resolved() const { return m_resolved; }
    void resolve(QUrl url);
    void fail(std::exception_ptr error);
    // The callback URL it ended with. Raises the failure it ended with, or
    // AuthError::malformed("URL di callback mancante.") when it ended with neither.
    QUrl callbackOrFailure() const;

    std::optional<QUrl> url;
    std::exception_ptr error;

signals:
    void finished();

private:
    bool m_resolved = false;
};

// The small dialog shown while the user completes the sign-in in the browser.
class SignInWaitingPresenter {
public:
    virtual ~SignInWaitingPresenter() = default;
    // Shows the dialog; `cancel` runs when the user chooses "Annulla".
    virtual void show(std::function<void()> cancel) = 0;
    virtual void close() = 0;
};

// Sign-in through the user's own browser: opens the authorisation URL, shows the waiting dialog
// and gives the callback URL ("nolari://auth-callback?…") that the desktop hands back through the
// callback router. At most one sign-in waits at a time. Main thread only.
class SystemBrowserSignIn : public QObject {
    Q_OBJECT
public:
    using Launcher = std::function<bool(const QUrl&)>;

    SystemBrowserSignIn(Launcher launcher, std::unique_ptr<SignInWaitingPresenter> presenter,
                        QObject* parent = nullptr);
    ~SystemBrowserSignIn() override;

    // The application's instance: the system browser and the waiting dialog.
    static SystemBrowserSignIn* shared();

    // The redirect of every sign-in.
    static QUrl callbackUrl() { return QUrl(QStringLiteral("nolari://auth-callback")); }

    // Opens `authorizeUrl` and waits for the callback. Raises AuthError::provider("Impossibile
    // avviare la finestra di accesso.") when the browser cannot be started and AuthError::cancelled
    // when the user chooses "Annulla". A sign-in still waiting is cancelled by a new one.
    QCoro::Task<QUrl> present(QUrl authorizeUrl);

    // A URL from the callback router. Only a "nolari://auth-callback" URL while a sign-in waits is
    // taken; anything else (another address, nothing waiting, a repeat) is ignored. True when taken.
    bool handleCallback(const QUrl& url);

    // What "Annulla" does.
    void cancel();

    bool isWaiting() const { return m_pending && !m_pending->resolved(); }

private:
    Launcher m_launcher;
    std::unique_ptr<SignInWaitingPresenter> m_presenter;
    QPointer<PendingSignIn> m_pending;
};

} // namespace nolari
