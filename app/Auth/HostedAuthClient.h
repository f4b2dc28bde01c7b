#pragma once

#include "Auth/AuthSessionStorage.h"
#include "Auth/HostedHTTP.h"
#include "Auth/SupabaseConfig.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace nolari {

// The user of a hosted session, as the authentication service gives it.
struct HostedUser {
    QString id; // a UUID, lower-case as the service sends it
    std::optional<QString> email;
    QJsonObject metadata; // "user_metadata": the provider's profile

    bool operator==(const HostedUser&) const = default;
};

// One sign-in session of the hosted authentication service.
struct HostedSession {
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt; // UTC, whole seconds
    HostedUser user;

    bool operator==(const HostedSession&) const = default;

    // The stored form: "access_token", "refresh_token", "expires_at" (seconds since 1970) and "user".
    QJsonObject toJson() const;
    // Reads the stored form or a token answer of the service (which may give "expires_in" alone,
    // counted from `now`). Nothing when a token, the expiry or the user's id is missing.
    static std::optional<HostedSession> fromJson(const QJsonObject& json, const QDateTime& now);
};

// One refresh under way, awaited by every caller that needs a session meanwhile.
class HostedRefreshFlight : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<HostedSession> session;
    // The renewed session when the service renewed it but the client had signed out meanwhile:
    // not kept, and good only for ending it at the service.
    std::optional<HostedSession> dropped;
    std::exception_ptr error;

    void finish() {
        done = true;
        emit finished();
    }

signals:
    void finished();
};

// The client of the hosted authentication service: sign-in by authorisation code with PKCE
// through a launch step (the browser), the current session kept across launches and renewed when
// about to expire, the current user, and sign-out. Main thread only.
//
// Never writes a token, a code or a verifier to the log.
class HostedAuthClient : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Opens the authorisation URL and gives the callback URL the browser was sent back to.
    using LaunchStep = std::function<QCoro::Task<QUrl>(QUrl)>;

    // A session is renewed when it expires within this margin.
    static constexpr std::chrono::seconds renewalMargin{60};

    HostedAuthClient(SupabaseConfig config, QNetworkAccessManager* network,
                     std::unique_ptr<AuthSessionStorage> storage, QObject* parent = nullptr);
    ~HostedAuthClient() override;

    // Tests: the time the client believes it is (UTC).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Tests: how long a renewal waits without any byte of the service's answer.
    void setRenewalTimeout(std::chrono::milliseconds timeout) {
        m_renewalPolicy = TransferPolicy{timeout, timeout, HostedHTTP::defaultPolicy.floorBytesPerSecond};
    }

    // <base>/auth/v1/authorize?provider=…&redirect_to=…&code_challenge=…&code_challenge_method=s256,
    // then "scopes" when given and the extra parameters.
    QUrl authorizeUrl(const QString& provider, const QUrl& redirectTo, const QString& challenge,
                      const QString& scopes = {},
                      const QList<std::pair<QString, QString>>& queryParams = {}) const;

    // Signs in with `provider` ("apple", "google"): hands the authorisation URL to `launch`, reads
    // the code from the callback URL it gives and exchanges it with the verifier. The new session
    // becomes the current one and is stored. A failure of `launch` comes out unchanged; an error in
    // the callback raises HostedSignInError; a refused exchange HostedHTTPError.
    QCoro::Task<HostedSession> signInWithOAuth(QString provider, QUrl redirectTo, LaunchStep launch,
                                               QString scopes = {},
                                               QList<std::pair<QString, QString>> queryParams = {});

    // The current session, renewed first when it expires within the margin. One renewal at a time:
    // callers that come while one runs wait for it. Raises NotSignedInError without a session. A
    // renewal refused with 400 or 401 deletes the session (stored and in memory) and raises
    // HostedHTTPError; any other failure (no network, 5xx) raises and keeps it.
    QCoro::Task<HostedSession> currentSession();

    // The current session's access token; nothing when nobody is signed in, also when the renewal
    // was just refused. Raises AccountUnreachableError when a session is kept but cannot be
    // renewed now (no network, a time-out, a failing service).
    QCoro::Task<std::optional<QString>> accessToken();

    // The signed-in user as the service knows it now (GET /user with the current session).
    QCoro::Task<HostedUser> user();

    // Deletes the session, stored and in memory, first; then asks the service to end every session
    // of the user (scope global) with a valid access token: one that is about to expire is renewed
    // first (the renewed session is not kept). When the renewal fails, the sign-out stays local.
    // Raises the logout request's failure, after which the user is signed out here all the same.
    QCoro::Task<void> signOut();

    // The session in memory or, before the first use, in the storage; nothing when signed out.
    std::optional<HostedSession> storedSession();

    // Whether the service refused to renew the session (which was deleted) and nobody has signed
    // in or out since: the user has to sign in again.
    bool sessionWasRefused() const { return m_refused; }

signals:
    // The service refused to renew the session, which is deleted: the user is signed out here.
    void sessionRefused();

private:
    QDateTime now() const;
    void adopt(const HostedSession& session);
    void forget();
    QCoro::Task<void> renew(std::shared_ptr<HostedRefreshFlight> flight, HostedSession from,
                            quint64 generation);
    // POST /token?grant_type=refresh_token with the session's refresh token: the answer.
    QCoro::Task<HostedHTTP::Response> requestRenewal(HostedSession from);

    SupabaseConfig m_config;
    QNetworkAccessManager* m_network;
    std::unique_ptr<AuthSessionStorage> m_storage;
    Clock m_clock;
    TransferPolicy m_renewalPolicy = HostedHTTP::defaultPolicy;
    bool m_refused = false;

    bool m_loaded = false;
    std::optional<HostedSession> m_session;
    // Changes whenever the session is replaced or deleted, so that a renewal that started before
    // does not bring an old session back.
    quint64 m_generation = 0;
    std::shared_ptr<HostedRefreshFlight> m_flight;
};

} // namespace nolari
