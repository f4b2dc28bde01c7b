// A new user of the build with the hosted account service: the application as main() builds it,
// signed in through the real sign-in path (the browser is a script that hands the authorisation
// address to the test, which follows the redirect as the provider's page would), in proxy mode
// through a real nolari-proxy on the project's PostgreSQL. The hosted service is the loopback
// stand-in over the same database; the relay's upstreams are the two services' stand-ins.
#include "BackendTestDatabase.h"
#include "JourneySpeech.h"
#include "JourneyWorld.h"
#include "TestTokens.h"
#include "app/App/AppContainer.h"
#include "app/Auth/HostedAuthClient.h"
#include "app/Auth/SecretServiceSessionStorage.h"
#include "core/Persistence/CallRepository.h"
#include "proxy/ProxyServer.h"
#include "support/Audio/PulseTestServer.h"
#include "support/FakeHostedBackend.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace nolari {
namespace {

using test::FakeHostedBackend;
using test::FakeLiveListenServer;
using test::FakeMessagesServer;
using test::JourneyWorld;

constexpr const char* kJwtSecret = "the-hosted-service-jwt-secret";
const QString kUserId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

QString textOf(QObject* item) {
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// The user's browser: a program named xdg-open, first on the PATH, that writes the address it is
// asked to open into a file the test reads.
class Browser {
public:
    Browser() {
        EXPECT_TRUE(m_dir.isValid());
        m_log = QDir(m_dir.path()).filePath(QStringLiteral("opened"));
        const QString program = QDir(m_dir.path()).filePath(QStringLiteral("xdg-open"));
        QFile script(program);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_savedPath = qgetenv("PATH");
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_savedPath);
    }
    ~Browser() { qputenv("PATH", m_savedPath); }

    // The addresses opened so far.
    QStringList opened() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_savedPath;
};

class HostedJourney : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = JourneyWorld::missingServices();
        if (!missing.isEmpty()) {
            if (test::pulse::inCi())
                GTEST_FAIL() << "missing: " << missing.toStdString()
                             << " (run the tests through scripts/test)";
            GTEST_SKIP() << "missing: " << missing.toStdString();
        }
        NOLARI_REQUIRE_POSTGRES();
        m_world = std::make_unique<JourneyWorld>();
        const std::string reason = m_hosted.attachDatabase();
        ASSERT_TRUE(reason.empty()) << reason;
        ASSERT_TRUE(m_hosted.listen());
        m_hosted.setBrowserUser(
            {kUserId, QStringLiteral("giulia@example.com"), QJsonObject{{"full_name", "Giulia Neri"}}});
        // Access tokens the relay can verify, as the hosted service signs them.
        m_hosted.setTokenIssuer([](const QString& userId, const QDateTime& expiresAt) {
            const std::string claims =
                R"({"aud":"authenticated","exp":)" + std::to_string(expiresAt.toSecsSinceEpoch()) +
                R"(,"sub":")" + userId.toStdString() + R"(","role":"authenticated","jti":")" +
                QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + R"("})";
            return QString::fromStdString(
                test::signHs256(kJwtSecret, R"({"alg":"HS256","typ":"JWT"})", claims));
        });

        ASSERT_TRUE(m_listen.listen());
        m_listen.setTranscribeSpeech(true);
        ASSERT_TRUE(m_messages.listen());
        m_messages.setHandler(test::journey::answerNotesAndTitle);

        proxy::ProxyConfig config;
        config.listenAddress = "127.0.0.1";
        config.port = 0;
        config.threads = 2;
        config.listenUpstream = *proxy::UpstreamUrl::parse(m_listen.url().toString().toStdString());
        config.messagesUpstream =
            *proxy::UpstreamUrl::parse(m_messages.messagesUrl().toString().toStdString());
        config.deepgramKey = "server-deepgram-key";
        config.anthropicKey = "server-anthropic-key";
        config.jwtSecret = kJwtSecret;
        config.jwtAudience = "authenticated";
        config.databaseUrl = m_hosted.database()->proxyConnection();
        m_relay = std::make_unique<proxy::ProxyServer>(config);
        m_relay->start();
    }

    void TearDown() override {
        if (m_world)
            m_world->quit();
        // The relay stops on another thread while this one serves the stand-ins it talks to.
        if (m_relay) {
            std::atomic<bool> stopped{false};
            std::thread stopper([&] {
                m_relay.reset();
                stopped = true;
            });
            JourneyWorld::waitFor([&] { return stopped.load(); }, 30000);
            stopper.join();
        }
        m_world.reset();
    }

    // The build with the hosted service: its address is the stand-in's, the relay is the real one.
    NolariApplication::Options options() const {
        NolariApplication::Options options;
        options.endpoints.liveListen = m_listen.url();
        options.endpoints.messages = m_messages.messagesUrl();
        options.endpoints.relay = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_relay->port()));
        options.endpoints.hosted = m_hosted.config();
        return options;
    }

    // "Continua con Google" on the first-run card: the browser is asked to open the authorisation
    // address; the provider's page redirects to the callback, which the desktop hands to the
    // running instance.
    void signIn() {
        ASSERT_TRUE(m_world->reaches(JourneyWorld::FirstRun));
        const int before = int(m_browser.opened().size());
        m_world->click(QStringLiteral("googleButton"));
        ASSERT_TRUE(JourneyWorld::waitFor([&] { return m_browser.opened().size() > before; }))
            << "the browser was never asked to open the sign-in page";
        const QUrl authorize(m_browser.opened().constLast());
        const QUrl callback = test::runTask(m_hosted.followAuthorize(authorize)).value.value_or(QUrl());
        ASSERT_FALSE(callback.isEmpty()) << "the authorisation address did not redirect";
        CallbackRouter::handOff({QStringLiteral("nolari"), callback.toString(QUrl::FullyEncoded)});
    }

    // Opens the settings window from the library's primary menu, on one of its tabs.
    void openSettings(const char* tab) {
        m_world->click(QStringLiteral("library.primaryMenu"));
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            QQuickItem* command = m_world->find(QStringLiteral("command.settings"));
            return command && command->isVisible();
        }));
        m_world->click(QStringLiteral("command.settings"));
        ASSERT_TRUE(JourneyWorld::waitFor([&] {
            QQuickItem* button = m_world->find(QString::fromLatin1(tab));
            return button && button->isVisible();
        }));
        m_world->click(QString::fromLatin1(tab));
    }
    void closeSettings() {
        if (QQuickItem* content = m_world->find(QStringLiteral("settingsContent")))
            content->window()->close();
    }

    // The user's row of this month's usage, as the relay counted it.
    QJsonObject usageRow() const {
        const QJsonArray rows = m_hosted.queryAsAdmin(
            QStringLiteral("select note_requests, transcription_seconds from usage where user_id = '%1'")
                .arg(kUserId));
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    std::unique_ptr<JourneyWorld> m_world;
    FakeHostedBackend m_hosted;
    FakeLiveListenServer m_listen;
    FakeMessagesServer m_messages;
    std::unique_ptr<proxy::ProxyServer> m_relay;
    Browser m_browser;
};

// Signed in, the default mode: the same call as with own keys, its words and notes through the
// relay, counted against the month's allowance, with the echo cancellation on.
TEST_F(HostedJourney, ThroughTheRelayACallIsTranscribedNotedAndCounted) {
    ASSERT_TRUE(m_world->launch(options()));
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_world->reaches(JourneyWorld::Library)) << "proxy mode: signing in is all it takes";

    // Settings → Trascrizione: the echo cancellation on.
    openSettings("tab.transcription");
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* echo = m_world->item(QStringLiteral("echoSwitch"));
    ASSERT_NE(echo, nullptr);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return echo->isVisible(); }));
    m_world->click(echo);
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return m_world->app().container().echoCancellation(); }));
    closeSettings();

    const test::journey::Conversation conversation = test::journey::recordConversation(*m_world, m_listen);
    ASSERT_FALSE(HasFatalFailure());
    // The services saw the relay's keys, never the account's token.
    for (int i = conversation.firstConnection; i < m_listen.connectionCount(); ++i)
        EXPECT_EQ(m_listen.connection(i).authorization, QByteArray("Token server-deepgram-key"));
    for (const test::RecordedRequest& request : m_messages.requests())
        EXPECT_EQ(request.header("x-api-key"), QByteArray("server-anthropic-key"));

    // Counted: one note request and the call's transcription time; the usage meter shows it.
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const QJsonObject row = usageRow();
        return row.value(QStringLiteral("note_requests")).toInt() == 1 &&
               row.value(QStringLiteral("transcription_seconds")).toInt() > 0;
    })) << "the relay did not count the call: "
        << QJsonDocument(usageRow()).toJson(QJsonDocument::Compact).toStdString();
    openSettings("tab.keys");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* meter = m_world->find(QStringLiteral("noteMeter"));
        return meter && meter->isVisible() &&
               textOf(meter->findChild<QQuickItem*>(QStringLiteral("amount"))) == QStringLiteral("1 / 30");
    })) << "the usage meter does not show the note";
    closeSettings();

    m_world->quit();
    test::journey::expectStoredCall(m_world->libraryFile());
}

// A start while the hosted service cannot be reached, with the stored access token expired: the
// library shows (the user stays signed in), and once the service is back the session is renewed.
TEST_F(HostedJourney, StartingOfflineWithAnExpiredTokenKeepsTheLibraryAndRenewsOnReturn) {
    ASSERT_TRUE(m_world->launch(options()));
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_world->reaches(JourneyWorld::Library));
    m_world->quit();

    // An hour later: the stored access token has expired, and the service is out of reach.
    SecretServiceSessionStorage storage;
    QJsonObject stored = QJsonDocument::fromJson(storage.load().value_or(QByteArray())).object();
    ASSERT_FALSE(stored.isEmpty()) << "the session was not kept";
    stored.insert(QStringLiteral("expires_at"),
                  QDateTime::currentDateTimeUtc().addSecs(-600).toSecsSinceEpoch());
    ASSERT_TRUE(storage.save(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    const qsizetype renewalsBefore = m_hosted.count("/auth/v1/token", "grant_type=refresh_token");
    m_hosted.setUnreachable(true);

    ASSERT_TRUE(m_world->launch(options()));
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        const int screen = m_world->shownScreen();
        return screen == JourneyWorld::FirstRun || screen == JourneyWorld::Library;
    }));
    ASSERT_EQ(m_world->shownScreen(), JourneyWorld::Library) << "an offline start signed the user out";
    EXPECT_TRUE(m_world->app().container().auth()->state().isSignedIn());

    // The service is back: the next request that needs the account (the usage meter) renews the
    // session, and the figures load.
    m_hosted.setUnreachable(false);
    openSettings("tab.keys");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(JourneyWorld::waitFor([&] {
        QQuickItem* plan = m_world->find(QStringLiteral("planLine"));
        return plan && plan->isVisible();
    })) << "the usage never loaded after the service came back";
    EXPECT_GT(m_hosted.count("/auth/v1/token", "grant_type=refresh_token"), renewalsBefore);
    const QJsonObject renewed = QJsonDocument::fromJson(storage.load().value_or(QByteArray())).object();
    EXPECT_GT(renewed.value(QStringLiteral("expires_at")).toInteger(),
              QDateTime::currentDateTimeUtc().toSecsSinceEpoch())
        << "the renewed session is kept";
    EXPECT_EQ(m_world->shownScreen(), JourneyWorld::Library);
    closeSettings();
}

// Another computer signs out every session of the account during a call. The recording goes on
// in its window, which says so; the call is stored whole (the other party's words and the notes
// typed after the refusal included, its end at the stop); the sign-in card, saying why, comes only
// once the window has closed.
TEST_F(HostedJourney, ASessionRefusedDuringACallKeepsTheRecordingAndSignsOutAfterItsWindow) {
    // Tokens that always need renewing: the next request that needs the account renews.
    m_hosted.setAccessTokenLifetime(std::chrono::seconds(30));
    ASSERT_TRUE(m_world->launch(options()));
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_world->reaches(JourneyWorld::Library));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const test::pulse::Speech user =
        test::pulse::makeSpeech(dir.path(), QStringLiteral("user"),
                                QStringLiteral("Possiamo fare un pilota a gennaio su dieci persone."));
    const test::pulse::Speech other =
        test::pulse::makeSpeech(dir.path(), QStringLiteral("other"),
                                QStringLiteral("Mandateci una proposta aggiornata entro venerdì."));
    const int first = m_listen.connectionCount();
    const auto rows = [&] {
        QQuickItem* transcript = m_world->find(QStringLiteral("live.transcript"));
        return transcript ? QQmlProperty::read(transcript, QStringLiteral("count")).toInt() : 0;
    };
    const auto shown = [&](const char* name) {
        QQuickItem* item = m_world->find(QString::fromLatin1(name));
        return item && item->isVisible();
    };

    m_world->click(QStringLiteral("sidebar.newCall.start"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown("live.status.pill"); })) << "capture never started";
    ASSERT_TRUE(JourneyWorld::waitFor([&] {
        return m_listen.connectionCount() >= first + 2 && m_listen.connection(first).binaryFrames > 5 &&
               m_listen.connection(first + 1).binaryFrames > 5;
    }));
    {
        test::pulse::Playback userSpeaks(user.wavPath, QStringLiteral("ci_mic_feed"));
        EXPECT_TRUE(userSpeaks.wait());
    }
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return rows() >= 1; })) << "the user's words never showed";
    QQuickItem* editor = m_world->item(QStringLiteral("live.notesEditor"));
    ASSERT_NE(editor, nullptr);
    m_world->type(editor, QStringLiteral("- prima del rifiuto"));

    // Another computer signs out every session of the account.
    const QJsonObject elsewhere = m_hosted.issueSession(m_hosted.browserUser());
    QNetworkAccessManager network;
    QUrl logout = m_hosted.baseUrl();
    logout.setPath(QStringLiteral("/auth/v1/logout"));
    logout.setQuery(QStringLiteral("scope=global"));
    QNetworkRequest request(logout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", FakeHostedBackend::anonKey().toUtf8());
    request.setRawHeader("Authorization",
                         "Bearer " + elsewhere.value(QStringLiteral("access_token")).toString().toUtf8());
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);

    // The next request that needs the account (the coach's) finds its renewal refused.
    m_world->click(QStringLiteral("live.coach.ask"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown("live.notice.account"); }))
        << "the window does not say that the account was signed out (screen " << m_world->shownScreen()
        << ")";
    EXPECT_TRUE(textOf(m_world->find(QStringLiteral("live.notice.account"))
                           ->findChild<QQuickItem*>(QStringLiteral("text")))
                    .startsWith(QStringLiteral("Account disconnesso")));
    EXPECT_EQ(m_world->shownScreen(), JourneyWorld::Library);

    // The call goes on: the other party's words and more notes.
    {
        test::pulse::Playback otherSpeaks(other.wavPath, QStringLiteral("ci_speakers"));
        EXPECT_TRUE(otherSpeaks.wait());
    }
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return rows() >= 2; }))
        << "the other party's words after the refusal never showed";
    const QDateTime afterTheRefusal = QDateTime::currentDateTimeUtc();
    m_world->click(editor);
    m_world->pressKey(editor, Qt::Key_Return);
    m_world->type(editor, QStringLiteral("- dopo il rifiuto"));

    // Stopped: without the account the notes cannot be written; the call is stored all the same,
    // and the library stays until the window closes.
    m_world->click(QStringLiteral("live.stop"));
    ASSERT_TRUE(JourneyWorld::waitFor([&] { return shown("notice.action"); }));
    EXPECT_EQ(m_world->shownScreen(), JourneyWorld::Library);
    m_world->click(QStringLiteral("notice.action"));
    ASSERT_TRUE(m_world->reaches(JourneyWorld::FirstRun)) << "the sign-in card never came";
    EXPECT_EQ(
        textOf(m_world->find(QStringLiteral("authError"))),
        QStringLiteral("Sei stato disconnesso dall'account (forse da un altro computer). Accedi di nuovo."));

    m_world->quit();
    const std::unique_ptr<CallRepository> repo = CallRepository::onDisk(m_world->libraryFile());
    const QList<Call> calls = repo->allCalls();
    ASSERT_EQ(calls.size(), 1);
    ASSERT_TRUE(calls.first().endedAt.has_value());
    EXPECT_GT(*calls.first().endedAt, afterTheRefusal) << "the call was ended at the refusal";
    const std::optional<LoadedCall> loaded = repo->loadCall(calls.first().id);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->rawBullets.toStdString(), "- prima del rifiuto\n- dopo il rifiuto");
    QList<Speaker> speakers;
    for (const TranscriptSegment& segment : loaded->segments)
        speakers.append(segment.speaker);
    EXPECT_TRUE(speakers.contains(Speaker::me)) << "no words of the user";
    EXPECT_TRUE(speakers.contains(Speaker::remote))
        << "no words of the other party, spoken after the refusal";
}

} // namespace
} // namespace nolari
