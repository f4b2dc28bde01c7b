/*
 * Connects the application's AuthProvider calls to the hosted client's authentication. Sign-in
 * runs the OAuth flow through the presenter given at construction, restore reads or renews the
 * kept session, and userOf turns each hosted user into an AuthUser. Sign-in failures become
 * AuthError and are logged unless the user cancelled. Restore and sign-out absorb failures, so
 * their callers get a user, nothing, or a completed sign-out. The client is held by QPointer and
 * checked before use.
 */
#include "Auth/SupabaseAuthProvider.h"

#include "Auth/HostedClient.h"
#include "Auth/SystemBrowserSignIn.h"
#include "core/Auth/AuthProfileParser.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"

namespace nolari {

namespace {

AuthUser userOf(const HostedUser& user) {
    // The service sends the id in lower case; the application's ids are upper-case UUID text.
    const std::optional<QUuid> uuid = parseUuid(user.id);
    // A text that is not a UUID is only upper-cased instead of rewritten.
    const QString id = uuid ? uuidText(*uuid) : user.id.toUpper();
    return AuthProfileParser::user(id, user.email, SupabaseAuthProvider::plainMetadata(user.metadata));
}

} // namespace

SupabaseAuthProvider::SupabaseAuthProvider(HostedClient* client, PresentWebAuth presentWebAuth)
    : m_client(client), m_presentWebAuth(std::move(presentWebAuth)) {}

SupabaseAuthProvider::~SupabaseAuthProvider() = default;

QUrl SupabaseAuthProvider::redirectURL() {
    return SystemBrowserSignIn::callbackUrl();
}

std::unique_ptr<SupabaseAuthProvider> SupabaseAuthProvider::make() {
    HostedClient* client = SupabaseClientFactory::shared();
    // The shared factory gives no client when the backend is not configured, and then there is no
    // provider.
    if (!client)
        return nullptr;
    return std::make_unique<SupabaseAuthProvider>(
        client, [](QUrl url) { return SystemBrowserSignIn::shared()->present(std::move(url)); });
}

// For example, {"name": "x", "age": 30} keeps only "name"; numbers, booleans, arrays, objects and
// null are dropped.
QVariantMap SupabaseAuthProvider::plainMetadata(const QJsonObject& metadata) {
    QVariantMap plain;
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        if (it.value().isString())
            plain.insert(it.key(), it.value().toString());
    }
    return plain;
}

AuthError SupabaseAuthProvider::mapError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& authError) {
        return authError;
    } catch (const std::exception& other) {
        return AuthError::provider(errorText(other));
    } catch (...) {
        return AuthError::provider(text::genericErrorText());
    }
}

QCoro::Task<std::optional<AuthUser>> SupabaseAuthProvider::restoreSession() {
    // A copy in the coroutine frame, checked again after the await, because the client may be
    // destroyed while the session is fetched.
    const QPointer<HostedClient> client = m_client;
    if (!client)
        co_return std::nullopt;
    try {
        auto getting = client->auth()->currentSession();
        const HostedSession session = co_await std::move(getting);
        co_return userOf(session.user);
    } catch (...) {
        // Told apart below by whether the session is still kept.
    }
    // Only a refused renewal deletes the session. One that could not be renewed now (no network,
    // a time-out, a failing service) stays, and so does its user: the next request that needs the
    // token renews it.
    const std::optional<HostedSession> kept = client ? client->auth()->storedSession() : std::nullopt;
    // Nothing kept means the renewal was refused or there was never a session, so the user is
    // signed out.
    if (!kept)
        co_return std::nullopt;
    logLine(QStringLiteral("[Nolari] sessione dell'account non rinnovata all'avvio: accesso mantenuto"));
    co_return userOf(kept->user);
}

void SupabaseAuthProvider::setSessionEndedHandler(std::function<void()> handler) {
    // Replacing the watcher deletes the old one and with it its connection, so only the latest
    // handler runs. An empty handler just removes the previous one.
    m_sessionWatcher = std::make_unique<QObject>();
    if (m_client && handler)
        QObject::connect(m_client->auth(), &HostedAuthClient::sessionRefused, m_sessionWatcher.get(),
                         std::move(handler));
}

QCoro::Task<AuthUser> SupabaseAuthProvider::signInWithApple() {
    return signIn(QStringLiteral("apple"));
}

QCoro::Task<AuthUser> SupabaseAuthProvider::signInWithGoogle() {
    return signIn(QStringLiteral("google"));
}

QCoro::Task<AuthUser> SupabaseAuthProvider::signIn(QString provider) {
    std::exception_ptr failure;
    try {
        if (!m_client)
            throw AuthError::provider(text::genericErrorText());
        auto signingIn = m_client->auth()->signInWithOAuth(provider, redirectURL(), m_presentWebAuth);
        const HostedSession session = co_await std::move(signingIn);
        co_return userOf(session.user);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is mapped after the try block: mapError rethrows it and sorts it by type.
    const AuthError error = mapError(failure);
    // A cancelled sign-in is not logged but is still thrown, so the caller can tell it apart.
    if (error.kind() != AuthError::Kind::Cancelled)
        logLine(QStringLiteral("[Nolari] accesso non riuscito: ") + error.displayText());
    throw error;
}

QCoro::Task<void> SupabaseAuthProvider::signOut() {
    // Without a client there is no session to end, so this returns at once.
    if (!m_client)
        co_return;
    try {
        auto signingOut = m_client->auth()->signOut();
        co_await std::move(signingOut);
    } catch (...) {
        // Signed out here all the same; the service's sessions end when their tokens expire.
        logLine(QStringLiteral("[Nolari] uscita dall'account non confermata dal servizio: ") +
                currentErrorText());
    }
}

} // namespace nolari
