/*
 * Runs one browser sign-in at a time. present opens the authorisation URL through the launcher,
 * shows the waiting presenter and suspends until the current PendingSignIn emits finished. That
 * pending object is settled by handleCallback, by cancel, by a failed launch, by a newer present
 * or by the destructor; the first settlement wins. The coroutine owns the pending object, while
 * this object only points at it weakly, and the coroutine then returns its URL or rethrows its
 * failure.
 */
#include "Auth/SystemBrowserSignIn.h"

#include "Auth/SignInWaitingDialog.h"
#include "core/Auth/AuthError.h"
#include "core/Text/Log.h"
#include "platform/websession/BrowserLauncher.h"

#include <QCoreApplication>
#include <QCoroSignal>

namespace nolari {

void PendingSignIn::resolve(QUrl callback) {
    // First settlement wins: a callback after "Annulla", or a cancel after the callback, changes
    // nothing and emits no second finished.
    if (m_resolved)
        return;
    m_resolved = true;
    url = std::move(callback);
    emit finished();
}

void PendingSignIn::fail(std::exception_ptr failure) {
    if (m_resolved)
        return;
    m_resolved = true;
    error = std::move(failure);
    emit finished();
}

QUrl PendingSignIn::callbackOrFailure() const {
    // A failure takes precedence over any URL, and a sign-in resolved with an empty URL is
    // reported as malformed here rather than when it was resolved.
    if (error)
        std::rethrow_exception(error);
    if (!url || url->isEmpty())
        throw AuthError::malformed(QStringLiteral("URL di callback mancante."));
    return *url;
}

SystemBrowserSignIn::SystemBrowserSignIn(Launcher launcher, std::unique_ptr<SignInWaitingPresenter> presenter,
                                         QObject* parent)
    : QObject(parent), m_launcher(std::move(launcher)), m_presenter(std::move(presenter)) {}

SystemBrowserSignIn::~SystemBrowserSignIn() {
    // A coroutine still waiting is woken with cancelled, so it does not wait on a finished signal
    // that would never come.
    if (m_pending)
        m_pending->fail(std::make_exception_ptr(AuthError::cancelled()));
}

SystemBrowserSignIn* SystemBrowserSignIn::shared() {
    // A QPointer, so that once the application object has deleted the instance, a later call
    // builds a new one.
    static QPointer<SystemBrowserSignIn> instance;
    if (!instance)
        instance = new SystemBrowserSignIn(openInBrowser, std::make_unique<SignInWaitingDialog>(),
                                           QCoreApplication::instance());
    return instance;
}

QCoro::Task<QUrl> SystemBrowserSignIn::present(QUrl authorizeUrl) {
    // The earlier coroutine resumes with cancelled, and m_pending is repointed below.
    if (m_pending)
        m_pending->fail(std::make_exception_ptr(AuthError::cancelled()));
    // Owned by the coroutine; the member only points at it while it waits.
    // Released later: the coroutine may end inside the object's own signal.
    std::shared_ptr<PendingSignIn> pending(new PendingSignIn, [](PendingSignIn* p) { p->deleteLater(); });
    m_pending = pending.get();
    // Lets the dialog's cancel action and the code after the await tell whether this object was
    // destroyed while waiting.
    QPointer<SystemBrowserSignIn> self(this);

    // A missing launcher counts as a failed launch. The failure is settled before any await, so
    // the wait below is skipped and the call raises at once.
    if (!m_launcher || !m_launcher(authorizeUrl)) {
        logLine(QStringLiteral("[Nolari] impossibile aprire il browser per l'accesso"));
        pending->fail(std::make_exception_ptr(
            AuthError::provider(QStringLiteral("Impossibile avviare la finestra di accesso."))));
    } else if (m_presenter && !pending->resolved()) {
        m_presenter->show([self] {
            if (self)
                self->cancel();
        });
    }
    // Awaited only when not yet settled, because a finished emitted before the connection would
    // never be seen.
    if (!pending->resolved())
        co_await qCoro(pending.get(), &PendingSignIn::finished);
    // The presenter is a member, so it is closed only while this object still exists, and it is
    // closed for every outcome.
    if (self && m_presenter)
        m_presenter->close();
    const QUrl url = pending->callbackOrFailure();
    co_return url;
}

bool SystemBrowserSignIn::handleCallback(const QUrl& url) {
    const QUrl expected = callbackUrl();
    const bool ours = url.scheme() == expected.scheme() && url.host() == expected.host() &&
                      (url.path().isEmpty() || url.path() == QStringLiteral("/")) &&
                      url.userInfo().isEmpty() && url.port() == -1;
    if (!ours) {
        logLine(QStringLiteral("[Nolari] URL di ritorno estraneo all'accesso: ignorato"));
        return false;
    }
    // After a first callback settles the sign-in, isWaiting is false, so a repeated callback is
    // refused here.
    if (!isWaiting()) {
        logLine(QStringLiteral("[Nolari] URL di ritorno senza un accesso in corso: ignorato"));
        return false;
    }
    m_pending->resolve(url);
    return true;
}

void SystemBrowserSignIn::cancel() {
    // Does nothing when no sign-in is waiting.
    if (isWaiting())
        m_pending->fail(std::make_exception_ptr(AuthError::cancelled()));
}

} // namespace nolari
