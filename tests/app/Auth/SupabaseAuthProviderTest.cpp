// The hosted sign-in end to end against the loopback backend: the browser is a launcher that
// follows the authorisation redirect and hands the callback to the callback router, as the desktop
// does with a second process.
#include "Auth/SupabaseAuthProvider.h"

#include "Auth/HostedErrors.h"
#include "Auth/SystemBrowserSignIn.h"
#include "HostedTestSupport.h"
#include "app/App/AuthStore.h"
#include "core/Text/Log.h"
#include "platform/websession/CallbackRouter.h"
#include "support/TaskOutcome.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;
using namespace std::chrono_literals;

namespace {

// Records what the waiting dialog would show.
class RecordingPresenter final : public SignInWaitingPresenter {
public:
    // The presenter keeps pointers into fixture fields. Once it is moved into SystemBrowserSignIn,
    // the fixture still sees how often the dialog was shown and which cancel callback it holds.
    explicit RecordingPresenter(int* shown, std::function<void()>* cancel)
        : m_shown(shown), m_cancel(cancel) {}
    void show(std::function<void()> cancel) override {
        ++*m_shown;
        *m_cancel = std::move(cancel);
    }
    // Clearing the callback marks the dialog as closed; the tests check this with the boolean
    // value of m_cancel.
    void close() override { *m_cancel = nullptr; }

private:
    int* m_shown;
    std::function<void()>* m_cancel;
};

class SupabaseAuthProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        // The runtime directory points at this test's temporary directory before the backend and
        // the router start listening, and it stays there for the whole test.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        ASSERT_TRUE(m_backend.listen());
        ASSERT_TRUE(m_router.listen());
        // The launcher records each URL. It returns false while m_browserWorks is off, to act as a
        // browser that cannot start. When m_followRedirect is on, it starts browse and returns
        // without waiting for it.
        m_signIn = std::make_unique<SystemBrowserSignIn>(
            [this](const QUrl& url) {
                m_opened.append(url);
                if (!m_browserWorks)
                    return false;
                if (m_followRedirect) [[maybe_unused]]
                    auto browsing = browse(url);
                return true;
            },
            std::make_unique<RecordingPresenter>(&m_dialogShown, &m_cancel));
        // A callback the router receives goes straight to handleCallback, which completes the
        // sign-in that present is waiting for.
        QObject::connect(&m_router, &CallbackRouter::callbackReceived, m_signIn.get(),
                         &SystemBrowserSignIn::handleCallback);
        // setLogSink returns the previous sink, which TearDown puts back.
        m_logs = setLogSink([this](const QString& line) { m_logLines.append(line); });
    }
    void TearDown() override {
        setLogSink(m_logs);
        // Every captured log line is checked against every remembered secret. Empty secrets are
        // skipped, because contains would match them in any line.
        for (const QString& line : m_logLines) {
            for (const QString& secret : m_secrets)
                EXPECT_FALSE(!secret.isEmpty() && line.contains(secret))
                    << "a log line carries a secret: " << line.toStdString();
        }
    }

    // The browser: asks for the authorisation URL, and the desktop hands the redirect's Location
    // over to the running instance.
    QCoro::Task<void> browse(QUrl url) {
        // followAuthorize requests the authorisation URL from the backend and yields the
        // redirect's Location, or an empty URL when there is no redirect.
        auto following = m_backend.followAuthorize(url);
        const QUrl location = co_await std::move(following);
        if (location.isEmpty())
            ADD_FAILURE() << "the authorisation URL did not redirect";
        // The authorisation code is a secret, so TearDown checks the logs for it too.
        m_secrets.append(QUrlQuery(location).queryItemValue("code"));
        if (m_beforeCallback)
            std::exchange(m_beforeCallback, nullptr)();
        // Hands the callback over the way a second process of the application would. The router
        // then emits callbackReceived.
        CallbackRouter::handOff({QStringLiteral("nolari"), location.toString(QUrl::FullyEncoded)});
    }

    std::unique_ptr<SupabaseAuthProvider> provider(HostedClient* client) {
        // The provider's browser step goes through m_signIn->present, which opens the launcher,
        // shows the presenter and waits for the callback.
        return std::make_unique<SupabaseAuthProvider>(
            client, [this](QUrl url) { return m_signIn->present(std::move(url)); });
    }

    // Reads the tokens stored right now. Tests call this again after each renewal, because a
    // renewal stores new tokens.
    void rememberSecrets(const StoredSession& stored) {
        m_secrets.append(stored.json().value("access_token").toString());
        m_secrets.append(stored.json().value("refresh_token").toString());
    }

    QTemporaryDir m_runtime;
    FakeHostedBackend m_backend;
    CallbackRouter m_router;
    std::unique_ptr<SystemBrowserSignIn> m_signIn;
    QList<QUrl> m_opened;
    bool m_browserWorks = true;
    bool m_followRedirect = true;
    std::function<void()> m_beforeCallback; // runs once between the redirect and the callback
    int m_dialogShown = 0;
    std::function<void()> m_cancel;
    LogSink m_logs;
    QStringList m_logLines;
    QStringList m_secrets;
};

TEST_F(SupabaseAuthProviderTest, FullSignInStoresTheSessionAndTheNextLaunchRestoresIt) {
    StoredSession stored;
    auto client = stored.launch(m_backend);
    // runTask drives the whole flow: the authorisation URL, the launcher, the redirect, the
    // callback and the token exchange.
    auto outcome = runTask(provider(client.get())->signInWithGoogle());
    ASSERT_FALSE(outcome.failed()) << outcome.errorText().toStdString();
    rememberSecrets(stored);

    // The authorisation URL the browser opened.
    ASSERT_EQ(m_opened.size(), 1);
    const QUrl authorize = m_opened.first();
    EXPECT_EQ(authorize.path(), QStringLiteral("/auth/v1/authorize"));
    const QUrlQuery query(authorize);
    EXPECT_EQ(query.queryItemValue("provider"), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded),
              QStringLiteral("nolari://auth-callback"));
    // The method is the lower-case "s256", and no scopes item is sent.
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), QStringLiteral("s256"));
    EXPECT_FALSE(query.hasQueryItem("scopes"));
    EXPECT_EQ(m_dialogShown, 1);
    EXPECT_FALSE(m_cancel) << "the dialog is closed once the callback came";

    // The exchange proved the verifier behind the challenge.
    const RecordedRequest exchange = m_backend.http().requests().last();
    EXPECT_EQ(exchange.target, "/auth/v1/token?grant_type=pkce");
    const QString verifier = exchange.json().value("code_verifier").toString();
    m_secrets.append(verifier);
    // The challenge must be the unpadded base64url form of the SHA-256 of the verifier.
    EXPECT_EQ(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
              query.queryItemValue("code_challenge").toUtf8());

    // The user id is expected in its upper-case form.
    const AuthUser expected{QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                            QStringLiteral("Ada Rossi"), QStringLiteral("Ada.Rossi@Example.com"),
                            QUrl(QStringLiteral("https://example.com/ada.png"))};
    EXPECT_EQ(*outcome.value, expected);
    EXPECT_FALSE(stored.empty());

    // The next launch: restored without any request.
    const qsizetype before = m_backend.http().requestCount();
    auto nextLaunch = stored.launch(m_backend);
    auto restored = runTask(provider(nextLaunch.get())->restoreSession());
    EXPECT_EQ(*restored.value, std::optional<AuthUser>(expected));
    EXPECT_EQ(m_backend.http().requestCount(), before);
}

TEST_F(SupabaseAuthProviderTest, SignInFailuresCarryTheirTexts) {
    StoredSession stored;
    auto client = stored.launch(m_backend);
    auto auth = provider(client.get());

    // The authorisation redirect now carries this error pair, and the provider reports its
    // description as a provider error.
    m_backend.setAuthorizeError(
        std::make_pair(QStringLiteral("access_denied"), QStringLiteral("L'utente ha rifiutato")));
    EXPECT_EQ(runTask(auth->signInWithApple()).errorText(),
              QStringLiteral("Errore del provider: L'utente ha rifiutato"));
    m_backend.setAuthorizeError(std::nullopt);

    // The launcher reports failure, which gives a fixed provider text.
    m_browserWorks = false;
    EXPECT_EQ(runTask(auth->signInWithApple()).errorText(),
              QStringLiteral("Errore del provider: Impossibile avviare la finestra di accesso."));
    m_browserWorks = true;

    // "Annulla" while the browser is open.
    m_followRedirect = false;
    auto task = auth->signInWithGoogle();
    QTest::qWait(1);
    ASSERT_TRUE(m_cancel);
    m_cancel();
    EXPECT_EQ(runTask(std::move(task)).errorText(), QStringLiteral("Accesso annullato."));

    // A refused exchange (the service's answer) is a provider error too.
    m_followRedirect = true;
    // The failure is armed between the redirect and the callback, so it hits the token exchange
    // and not the authorisation. Nothing is stored afterwards.
    m_beforeCallback = [this] { m_backend.failNext(500, QJsonObject{{"msg", "Database error"}}); };
    auto refused = runTask(auth->signInWithGoogle());
    EXPECT_EQ(refused.errorText(), QStringLiteral("Errore del provider: HTTP 500: Database error"));
    EXPECT_TRUE(stored.empty());
}

TEST_F(SupabaseAuthProviderTest, CallbacksWithoutAPendingSignInOrFromElsewhereAreIgnored) {
    const QUrl callback(QStringLiteral("nolari://auth-callback?code=injected"));
    // handleCallback returns true only while a sign-in is pending, and only for the nolari scheme
    // with the auth-callback host.
    EXPECT_FALSE(m_signIn->handleCallback(callback)); // nothing pending

    m_followRedirect = false;
    // This present is never redirected, so only the callbacks below can end it. The first accepted
    // URL is the result, and any later one is refused.
    auto task = m_signIn->present(QUrl(QStringLiteral("https://example.com/authorize")));
    EXPECT_FALSE(m_signIn->handleCallback(QUrl(QStringLiteral("nolari://other?code=x"))));
    EXPECT_FALSE(m_signIn->handleCallback(QUrl(QStringLiteral("https://auth-callback/?code=x"))));
    EXPECT_TRUE(m_signIn->handleCallback(callback));
    EXPECT_FALSE(
        m_signIn->handleCallback(QUrl(QStringLiteral("nolari://auth-callback?code=again")))); // a repeat
    auto outcome = runTask(std::move(task));
    EXPECT_EQ(*outcome.value, callback);
}

class SessionRenewalTest : public SupabaseAuthProviderTest {
protected:
    // A stored session that the client's clock sees as expiring in 30 s.
    std::unique_ptr<HostedClient> launchNearExpiry(const StoredSession& stored) {
        // The client's clock is set 30 s before the stored expires_at, so the first token request
        // renews the session.
        auto client = stored.launch(m_backend);
        const QDateTime expires =
            QDateTime::fromSecsSinceEpoch(stored.json().value("expires_at").toInteger(), Qt::UTC);
        client->auth()->setClock([expires] { return expires.addSecs(-30); });
        return client;
    }
    // The user that the backend's browser flow signs in; sessions for it are issued directly.
    const FakeHostedBackend::User& user() const { return m_backend.browserUser(); }
};

TEST_F(SessionRenewalTest, TwoCallersNearExpiryShareOneRenewal) {
    StoredSession stored;
    stored.put(m_backend.issueSession(user()));
    rememberSecrets(stored);
    const QString oldRefresh = stored.json().value("refresh_token").toString();
    auto client = launchNearExpiry(stored);
    // The 150 ms delay keeps the first renewal in flight while the second caller asks, so exactly
    // one refresh request must reach the backend.
    m_backend.setDelay(150ms);

    auto first = client->auth()->accessToken();
    auto second = client->auth()->accessToken();
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    ASSERT_TRUE(a.value && *a.value);
    EXPECT_EQ(*a.value, *b.value);
    EXPECT_EQ(m_backend.count("/auth/v1/token", "grant_type=refresh_token"), 1);
    rememberSecrets(stored);
    EXPECT_NE(stored.json().value("refresh_token").toString(), oldRefresh) << "the rotated session is stored";
    // After rotation the old refresh token no longer works.
    EXPECT_FALSE(m_backend.refreshTokenValid(oldRefresh));
}

TEST_F(SessionRenewalTest, AReusedRefreshTokenIsRefusedAndThatSessionIsDeleted) {
    StoredSession stored;
    stored.put(m_backend.issueSession(user()));
    rememberSecrets(stored);
    StoredSession copy; // the same session restored elsewhere, before the rotation below
    *copy.value = *stored.value;

    auto client = launchNearExpiry(stored);
    ASSERT_TRUE(runTask(client->auth()->accessToken()).value->has_value());
    rememberSecrets(stored);

    // This client presents the already used refresh token. The refusal leaves restoreSession with
    // no user and clears the copy's storage.
    auto other = launchNearExpiry(copy);
    auto restored = runTask(provider(other.get())->restoreSession());
    EXPECT_FALSE(restored.value->has_value());
    EXPECT_TRUE(copy.empty()) << "a refused renewal deletes the stored session";
    // The service ends the whole family on reuse.
    EXPECT_FALSE(m_backend.refreshTokenValid(stored.json().value("refresh_token").toString()));
}

// At start-up the stored access token is about to expire, so the restore renews it first. Only a
// refusal of the refresh token signs out; when the service cannot be reached, does not answer in
// time or fails, the user stays signed in on the stored session.
TEST_F(SessionRenewalTest, AtStartUpOnlyARefusedRenewalSignsOut) {
    enum class Stored { kept, cleared, renewed };
    struct Case {
        const char* name;
        std::function<void(HostedClient&)> renewal;
        AuthState::Kind state;
        Stored stored;
    };
    // Builds a setup step that arms failNext, so the next backend request answers with this status
    // and body.
    const auto status = [this](int code, QJsonObject body) {
        return [this, code, body](HostedClient&) { m_backend.failNext(code, body); };
    };
    const QJsonObject refused{{"error", "invalid_grant"},
                              {"error_description", "Invalid Refresh Token: Refresh Token Not Found"}};
    // Transport errors, timeouts and 5xx answers keep the stored session. Only 400 and 401 with
    // invalid_grant clear it and sign out.
    const Case cases[] = {
        {"transport error", [this](HostedClient&) { m_backend.setUnreachable(true); },
         AuthState::Kind::SignedIn, Stored::kept},
        {"timeout",
         [this](HostedClient& client) {
             // A 5 s delay against a 200 ms renewal timeout makes the renewal time out.
             m_backend.setDelay(5s);
             client.auth()->setRenewalTimeout(200ms);
         },
         AuthState::Kind::SignedIn, Stored::kept},
        {"500", status(500, QJsonObject{{"msg", "Database error"}}), AuthState::Kind::SignedIn, Stored::kept},
        {"503", status(503, QJsonObject{{"msg", "upstream"}}), AuthState::Kind::SignedIn, Stored::kept},
        {"400", status(400, refused), AuthState::Kind::SignedOut, Stored::cleared},
        {"401", status(401, refused), AuthState::Kind::SignedOut, Stored::cleared},
        {"success", [](HostedClient&) {}, AuthState::Kind::SignedIn, Stored::renewed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredSession stored;
        stored.put(m_backend.issueSession(user()));
        rememberSecrets(stored);
        const QJsonObject before = stored.json();
        // The count taken before the case lets the EXPECT_GT below prove that every case attempted
        // a renewal.
        const qsizetype renewals = m_backend.count("/auth/v1/token", "grant_type=refresh_token");

        auto client = launchNearExpiry(stored);
        c.renewal(*client);
        AuthStore store(provider(client.get()));
        runTask(store.restore());
        // Resets the backend's fault settings so that the next case starts from a working backend.
        m_backend.setUnreachable(false);
        m_backend.setDelay(0ms);

        EXPECT_GT(m_backend.count("/auth/v1/token", "grant_type=refresh_token"), renewals);
        EXPECT_EQ(store.state().kind(), c.state);
        if (c.state == AuthState::Kind::SignedIn) {
            EXPECT_EQ(store.state().userId(), user().id.toUpper());
        }
        switch (c.stored) {
        case Stored::kept:
            // Kept means the same JSON, tokens included, exactly as stored before.
            EXPECT_EQ(stored.json(), before);
            break;
        case Stored::cleared:
            EXPECT_TRUE(stored.empty());
            break;
        case Stored::renewed:
            rememberSecrets(stored);
            EXPECT_NE(stored.json().value("access_token"), before.value("access_token"));
            break;
        }
    }
}

// Started while the service was down: signed in on the stored session. Requests that need the
// account say that it cannot be reached, and none goes out without the account's token; once the
// service is back the next one renews the session, or, when the refresh token is refused then,
// signs out.
TEST_F(SessionRenewalTest, AfterAnOfflineStartTheNextRequestRenewsTheSession) {
    const QString unreachable =
        QStringLiteral("Il servizio dell'account non è raggiungibile. Controlla la connessione e riprova.");
    for (const bool refusedOnceBack : {false, true}) {
        SCOPED_TRACE(refusedOnceBack ? "refused once back" : "renewed once back");
        StoredSession stored;
        stored.put(m_backend.issueSession(user()));
        rememberSecrets(stored);
        const QJsonObject before = stored.json();
        auto client = launchNearExpiry(stored);
        AuthStore store(provider(client.get()));
        // With the backend down during restore, the renewal fails on transport, so the store stays
        // signed in on the stored session.
        m_backend.setUnreachable(true);
        runTask(store.restore());
        ASSERT_TRUE(store.state().isSignedIn());

        const auto usage = [&] { return runTask(client->rest()->select("usage", "note_requests", {}, 1)); };
        EXPECT_EQ(usage().errorText(), unreachable);
        EXPECT_EQ(runTask(client->auth()->accessToken()).errorText(), unreachable);
        m_backend.setUnreachable(false);
        // Once the backend is back, the 503 meets the renewal that the usage request needs first.
        // The error text stays the unreachable one, and the REST count shows that the usage
        // request itself was never sent.
        const qsizetype restBefore = m_backend.count("/rest/v1/usage");
        m_backend.failNext(503, QJsonObject{{"msg", "upstream"}});
        EXPECT_EQ(usage().errorText(), unreachable);
        EXPECT_EQ(m_backend.count("/rest/v1/usage"), restBefore) << "sent without the account's token";
        EXPECT_EQ(stored.json(), before);
        EXPECT_TRUE(store.state().isSignedIn());

        // A refused renewal yields an empty token instead of an error. It also clears the storage
        // and signs out the store that observes this client.
        if (refusedOnceBack)
            m_backend.failNext(401, QJsonObject{{"error_description", "Invalid Refresh Token"}});
        const auto token = runTask(client->auth()->accessToken());
        if (refusedOnceBack) {
            ASSERT_TRUE(token.value) << token.errorText().toStdString();
            EXPECT_FALSE(token.value->has_value());
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(store.state().kind(), AuthState::Kind::SignedOut);
        } else {
            ASSERT_TRUE(token.value && *token.value);
            rememberSecrets(stored);
            // A successful renewal returns exactly the newly stored access token.
            EXPECT_EQ(**token.value, stored.json().value("access_token").toString());
            EXPECT_NE(stored.json().value("access_token"), before.value("access_token"));
            EXPECT_TRUE(store.state().isSignedIn());
        }
    }
}

TEST_F(SessionRenewalTest, SignOutEndsEveryServiceSessionAndClearsTheStoredOne) {
    StoredSession stored;
    stored.put(m_backend.issueSession(user()));
    rememberSecrets(stored);
    const QString refresh = stored.json().value("refresh_token").toString();
    auto client = stored.launch(m_backend);
    ASSERT_FALSE(runTask(provider(client.get())->signOut()).failed());
    // The sign-out uses the global scope, and after it the refresh token is invalid, the storage
    // is empty and no token is given.
    EXPECT_EQ(m_backend.logoutScopes(), QStringList{"global"});
    EXPECT_FALSE(m_backend.refreshTokenValid(refresh));
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(runTask(client->auth()->accessToken()).value->has_value());
}

// With an expired access token the service refuses the global sign-out, which would leave the
// user's other sessions valid: the token is renewed first; when that fails the sign-out is local.
TEST_F(SessionRenewalTest, SignOutWithAnExpiredTokenRenewsItFirst) {
    for (const bool renewable : {true, false}) {
        SCOPED_TRACE(renewable ? "renewable" : "renewal refused");
        // A lifetime of 0 s issues a session that has already expired. The lifetime is set back to
        // 3600 s for the second session and for the renewal.
        m_backend.setAccessTokenLifetime(0s);
        StoredSession stored;
        stored.put(m_backend.issueSession(user()));
        rememberSecrets(stored);
        m_backend.setAccessTokenLifetime(3600s);
        // A second session of the same user, standing for another device. A global sign-out must
        // end it too.
        const QString otherDevice = m_backend.issueSession(user()).value("refresh_token").toString();
        // In this case the renewal before the sign-out is refused, so no token is left to send a
        // logout with.
        if (!renewable)
            m_backend.failNext(400, QJsonObject{{"error_description", "Invalid Refresh Token"}});
        const qsizetype logoutsBefore = m_backend.count("/auth/v1/logout");

        auto client = stored.launch(m_backend);
        EXPECT_FALSE(runTask(provider(client.get())->signOut()).failed());
        EXPECT_TRUE(stored.empty());
        EXPECT_FALSE(client->auth()->storedSession().has_value());
        if (renewable) {
            EXPECT_EQ(m_backend.logoutScopes().last(), "global");
            EXPECT_FALSE(m_backend.refreshTokenValid(otherDevice)) << "every session of the user ends";
        } else {
            EXPECT_EQ(m_backend.count("/auth/v1/logout"), logoutsBefore) << "nothing to send it with";
        }
    }
}

TEST_F(SessionRenewalTest, SignOutWithTheNetworkDownIsStillASignOut) {
    StoredSession stored;
    stored.put(m_backend.issueSession(user()));
    rememberSecrets(stored);
    auto client = stored.launch(m_backend);
    // With the backend unreachable, the logout fails on transport. The sign-out still reports
    // success and clears everything locally.
    m_backend.setUnreachable(true);
    auto outcome = runTask(provider(client.get())->signOut());
    EXPECT_FALSE(outcome.failed());
    EXPECT_GE(m_backend.count("/auth/v1/logout"), 1); // tried, and its failure ignored
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(runTask(client->auth()->accessToken()).value->has_value());

    m_backend.setUnreachable(false);
    auto nextLaunch = stored.launch(m_backend);
    // The next launch finds nothing stored, so restoreSession gives no user.
    EXPECT_FALSE(runTask(provider(nextLaunch.get())->restoreSession()).value->has_value());
}

TEST_F(SessionRenewalTest, ASignOutDuringARenewalIsNotUndoneByIt) {
    StoredSession stored;
    stored.put(m_backend.issueSession(user()));
    rememberSecrets(stored);
    auto client = launchNearExpiry(stored);
    // The delay keeps the renewal that currentSession starts in flight while signOut runs. The
    // renewal must then fail and must not store its new session.
    m_backend.setDelay(150ms);
    auto renewal = client->auth()->currentSession();
    auto signOut = client->auth()->signOut();
    EXPECT_TRUE(runTask(std::move(renewal)).failed());
    runTask(std::move(signOut));
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(client->auth()->storedSession().has_value());
}

// How a waiting sign-in ends: with its callback URL, with its failure, or with neither.
TEST(PendingSignInOutcome, GivesTheCallbackOrTheFailureOrSaysTheUrlIsMissing) {
    const QUrl callback(QStringLiteral("nolari://auth-callback?code=c"));
    struct Case {
        const char* name;
        std::function<void(PendingSignIn&)> end;
        std::optional<QUrl> url;
        QString errorText;
    };
    // Ending with neither a callback nor a failure gives the same missing-URL error as an empty
    // callback URL.
    const Case cases[] = {
        {"callback", [&](PendingSignIn& p) { p.resolve(callback); }, callback, {}},
        {"cancelled", [](PendingSignIn& p) { p.fail(std::make_exception_ptr(AuthError::cancelled())); },
         std::nullopt, QStringLiteral("Accesso annullato.")},
        {"empty callback", [](PendingSignIn& p) { p.resolve(QUrl()); }, std::nullopt,
         QStringLiteral("Risposta di accesso non valida: URL di callback mancante.")},
        {"neither", [](PendingSignIn&) {}, std::nullopt,
         QStringLiteral("Risposta di accesso non valida: URL di callback mancante.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingSignIn pending;
        c.end(pending);
        // A case either returns a URL or throws an AuthError; each branch checks the expected
        // side.
        try {
            const QUrl url = pending.callbackOrFailure();
            EXPECT_EQ(std::optional<QUrl>(url), c.url);
        } catch (const AuthError& error) {
            EXPECT_FALSE(c.url.has_value());
            EXPECT_EQ(error.displayText(), c.errorText);
        }
    }
}

TEST(SupabaseAuthProviderErrors, MapErrorKeepsAuthErrorsAndDescribesTheRest) {
    // mapError keeps an AuthError as it is and turns a HostedHTTPError into a provider error
    // reading "HTTP <status>: <message>". Any other exception becomes a provider error.
    // plainMetadata keeps only the string values and drops numbers, booleans, nulls, objects and
    // arrays.
    EXPECT_EQ(SupabaseAuthProvider::mapError(std::make_exception_ptr(AuthError::cancelled())),
              AuthError::cancelled());
    EXPECT_EQ(SupabaseAuthProvider::mapError(std::make_exception_ptr(HostedHTTPError(400, "bad"))),
              AuthError::provider(QStringLiteral("HTTP 400: bad")));
    EXPECT_EQ(SupabaseAuthProvider::mapError(std::make_exception_ptr(std::runtime_error("x"))).kind(),
              AuthError::Kind::Provider);
    EXPECT_EQ(SupabaseAuthProvider::plainMetadata(QJsonObject{{"a", "text"},
                                                              {"b", 1},
                                                              {"c", true},
                                                              {"d", QJsonValue::Null},
                                                              {"e", QJsonObject{}},
                                                              {"f", QJsonArray{}}}),
              (QVariantMap{{"a", "text"}}));
}

} // namespace
