#pragma once

#include "Auth/SupabaseConfig.h"
#include "support/FakeMessagesServer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <pqxx/connection>
#include <utility>

namespace nolari::test {

class BackendTestDatabase;

// A loopback stand-in for the hosted backend: the authentication service (authorize with a
// redirect, PKCE code exchange, refresh with rotation, user, logout) and the REST tables, whose
// requests run as SQL on the test PostgreSQL (backend/schema.sql with its row-level security),
// acting as the signed-in user of each request's access token.
//
// Every request is recorded (http().requests()); knobs fail the next request, delay answers or
// drop connections. Lives on the thread that created it, which must run an event loop.
class FakeHostedBackend : public QObject {
    Q_OBJECT
public:
    struct User {
        QString id; // lower-case UUID, as the service gives it
        std::optional<QString> email;
        QJsonObject metadata;
    };

    explicit FakeHostedBackend(QObject* parent = nullptr);
    ~FakeHostedBackend() override;

    bool listen();
    QUrl baseUrl() const;
    // A configuration pointing at this fake (over plain http, which the bundle reader refuses).
    SupabaseConfig config() const;
    static QString anonKey() { return QStringLiteral("anon-test-key"); }

    // The REST tables need a database: creates a fresh one in the test cluster. Empty when it is
    // ready, else why it cannot be had. Without one, REST requests answer 503.
    std::string attachDatabase();
    BackendTestDatabase* database() const { return m_database.get(); }
    // The REST layer opens a new session (which takes up role settings changed meanwhile).
    void reconnectDatabase();
    // Runs SQL as the database owner (seeding rows, reading what the client wrote).
    void executeAsAdmin(const QString& sql) const;
    // The JSON rows of a query run as the database owner (row-level security bypassed).
    QJsonArray queryAsAdmin(const QString& sql) const;

    // The user whom the browser is signed in as: /authorize gives a code for this user.
    void setBrowserUser(User user) { m_browserUser = std::move(user); }
    const User& browserUser() const { return m_browserUser; }
    // /authorize redirects with this error instead of a code (error, error_description).
    void setAuthorizeError(std::optional<std::pair<QString, QString>> error) {
        m_authorizeError = std::move(error);
    }
    // Lifetime of the access tokens issued from now on (default one hour).
    void setAccessTokenLifetime(std::chrono::seconds lifetime) { m_accessLifetime = lifetime; }
    // Makes the text of the access tokens issued from now on (a signed JWT that a relay can
    // verify, say), given the user's id and the token's expiry; random text by default.
    using TokenIssuer = std::function<QString(const QString& userId, const QDateTime& expiresAt)>;
    void setTokenIssuer(TokenIssuer issuer) { m_tokenIssuer = std::move(issuer); }

    // Issues a session for `user` as a code exchange would (the client's stored session in tests):
    // the token answer's JSON.
    QJsonObject issueSession(const User& user);

    // Knobs. The next request gets this status and JSON body.
    void failNext(int status, const QJsonObject& body = {});
    // While set, every connection is closed without an answer (the service is unreachable).
    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    // The most rows one select answers, whatever its limit (the service's "max rows"; 1000 as the
    // service has it by default); nothing for no cap.
    void setMaxRows(std::optional<int> rows) { m_maxRows = rows; }
    // Answers wait this long (0: at once).
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // Every request received, in order.
    FakeMessagesServer& http() { return m_http; }
    // How many requests went to `path` ("/auth/v1/token"), and with `query` in their query when given.
    qsizetype count(const QByteArray& path, const QByteArray& query = {}) const;
    // The scopes of the logout requests received, in order.
    QStringList logoutScopes() const { return m_logoutScopes; }
    // Whether the refresh token can still be used.
    bool refreshTokenValid(const QString& token) const;

    // What a browser does with the authorisation URL: asks for it without following the redirect
    // and gives the Location it answers (the callback URL), or an empty URL.
    QCoro::Task<QUrl> followAuthorize(QUrl authorizeUrl);

private:
    struct AccessToken {
        QString userId;
        QDateTime expiresAt;
        bool revoked = false;
    };
    struct RefreshToken {
        QString userId;
        int family = 0;
        bool used = false;
        bool revoked = false;
    };
    struct AuthCode {
        QString challenge;
        User user;
        bool used = false;
    };

    ScriptedResponse handle(const RecordedRequest& request);
    ScriptedResponse authorize(const RecordedRequest& request);
    ScriptedResponse token(const RecordedRequest& request);
    ScriptedResponse user(const RecordedRequest& request);
    ScriptedResponse logout(const RecordedRequest& request);
    ScriptedResponse rest(const RecordedRequest& request);
    // The user of a valid access token in the request's Authorization header.
    std::optional<QString> bearerUser(const RecordedRequest& request) const;
    QJsonObject sessionFor(const User& user, int family);
    QJsonObject userJson(const User& user) const;

    FakeMessagesServer m_http;
    QNetworkAccessManager m_browser;
    std::unique_ptr<BackendTestDatabase> m_database;
    std::unique_ptr<pqxx::connection> m_connection;

    User m_browserUser;
    QHash<QString, User> m_users; // by id
    std::optional<std::pair<QString, QString>> m_authorizeError;
    std::chrono::seconds m_accessLifetime{3600};
    TokenIssuer m_tokenIssuer;
    bool m_unreachable = false;
    std::chrono::milliseconds m_delay{0};
    std::optional<int> m_maxRows = 1000;

    QHash<QString, AuthCode> m_codes;
    QHash<QString, AccessToken> m_accessTokens;
    QHash<QString, RefreshToken> m_refreshTokens;
    int m_nextFamily = 1;
    QStringList m_logoutScopes;
};

} // namespace nolari::test
