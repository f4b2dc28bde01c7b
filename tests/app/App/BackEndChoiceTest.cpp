// Which service every feature of the container reaches, and with which credential: the live
// transcription, the notes and the title of a recording, the coach, the live notes preview, the
// chat, the e-mail draft and the usage meter, for every combination of a build with or without
// the hosted account service, the stored mode, the sign-in and the relay's address. The services
// are loopback stand-ins: the user's own endpoints on one side, the relay on the other.
#include "ContainerWorld.h"
#include "app/Views/Settings/ContainerSettingsPort.h"
#include "app/Views/Settings/KeysTabModel.h"
#include "core/Chat/CallChat.h"
#include "core/Coach/CallCoach.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Session/CallSession.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <gtest/gtest.h>
#include <optional>

namespace nolari {
namespace {

using test::ContainerWorld;
using test::FakeLiveListenServer;
using test::FakeMessagesServer;
using test::RecordedRequest;

// Where a row expects every feature's traffic to go. `direct` means the user's own endpoints with
// the stored keys. `relay` means the relay's paths with the session's bearer token.
enum class Goes { direct, relay };

// One combination of inputs and its expected outcome. Each row runs twice, signed in and signed
// out, so the sixteen rows build thirty-two containers.
struct Row {
    const char* name;
    // Whether the world gives the container a token source. False builds it as a build without the
    // hosted account service.
    bool hosted;
    // The raw text put under nolari.apiMode, or nullopt to leave the key unset. Per the table, any
    // text other than exactly "ownKeys" behaves as proxy, e.g. "OwnKeys".
    std::optional<QString> storedMode;
    // False stores a relay address the container cannot use. In every such row the traffic goes
    // direct.
    bool relayAddressValid;
    Goes goes;
    // The settings' proxy switch, and with it the usage meter.
    bool usageShown;
};

// What one feature sent to the Messages side: every request since `from`.
QList<RecordedRequest> sentSince(const FakeMessagesServer& server, qsizetype from) {
    // Requests are recorded in arrival order, so the tail after a count taken before a feature ran
    // holds only that feature's requests. A `from` equal to the count gives an empty list.
    return server.requests().mid(from);
}

// Owns the two loopback servers, which outlive every container built in the test.
class BackEndChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // Both fakes must be listening before their URLs are read into a world's endpoints. ASSERT
        // stops the test if either cannot listen.
        ASSERT_TRUE(m_listen.listen());
        ASSERT_TRUE(m_services.listen());
    }

    // Every request of one feature went where the row says, with its credential.
    void expectMessages(const char* feature, qsizetype from, Goes goes, bool signedIn) {
        // Prefixes every failure below with the feature's name, since the same checks run for four
        // features per case.
        SCOPED_TRACE(feature);
        const QList<RecordedRequest> sent = sentSince(m_services, from);
        // Guards against a vacuous pass: with no request, the loop would check nothing.
        ASSERT_FALSE(sent.isEmpty()) << "the feature sent nothing";
        for (const RecordedRequest& request : sent) {
            // Direct requests carry the user's key in x-api-key and no Authorization header. Relay
            // requests carry no key and a bearer token only when signed in, so a signed-out relay
            // request carries neither credential.
            if (goes == Goes::direct) {
                EXPECT_EQ(request.path(), QByteArray("/v1/messages"));
                EXPECT_EQ(request.header("x-api-key"), QByteArray("sk-ant"));
                EXPECT_EQ(request.header("Authorization"), std::nullopt);
            } else {
                EXPECT_EQ(request.path(), QByteArray("/v1/anthropic/messages"));
                EXPECT_EQ(request.header("x-api-key"), std::nullopt);
                EXPECT_EQ(request.header("Authorization"),
                          signedIn ? std::optional<QByteArray>("Bearer token-1") : std::nullopt);
            }
        }
    }

    // Stands in for the live-listen endpoint. It counts the sockets opened to it and keeps each
    // one's path and authorization.
    FakeLiveListenServer m_listen;
    // The Messages endpoint of the user's own key and, at its root, the relay.
    FakeMessagesServer m_services;
};

// The sixteen rows cover hosted or not × four stored modes (none, proxy, ownKeys, other text) ×
// relay address usable or not.
TEST_F(BackEndChoice, EveryFeatureFollowsTheEffectiveMode) {
    const QString other = QStringLiteral("OwnKeys"); // only the letter case differs
    // Relay only when hosted, the mode is not exactly ownKeys and the relay address is usable.
    // usageShown follows hosted and mode alone, so "hosted, proxy, relay address unusable" goes
    // direct yet still shows the meter.
    const QList<Row> rows = {
        {"hosted, nothing stored", true, std::nullopt, true, Goes::relay, true},
        {"hosted, proxy", true, QStringLiteral("proxy"), true, Goes::relay, true},
        {"hosted, own keys", true, QStringLiteral("ownKeys"), true, Goes::direct, false},
        {"hosted, other text reads as proxy", true, other, true, Goes::relay, true},
        {"hosted, nothing stored, relay address unusable", true, std::nullopt, false, Goes::direct, true},
        {"hosted, proxy, relay address unusable", true, QStringLiteral("proxy"), false, Goes::direct, true},
        {"hosted, own keys, relay address unusable", true, QStringLiteral("ownKeys"), false, Goes::direct,
         false},
        {"hosted, other text, relay address unusable", true, other, false, Goes::direct, true},
        // Without the hosted service nothing can authorise the relay: always the user's keys.
        {"no hosted service, nothing stored", false, std::nullopt, true, Goes::direct, false},
        {"no hosted service, proxy", false, QStringLiteral("proxy"), true, Goes::direct, false},
        {"no hosted service, own keys", false, QStringLiteral("ownKeys"), true, Goes::direct, false},
        {"no hosted service, other text", false, other, true, Goes::direct, false},
        {"no hosted service, nothing stored, relay address unusable", false, std::nullopt, false,
         Goes::direct, false},
        {"no hosted service, proxy, relay address unusable", false, QStringLiteral("proxy"), false,
         Goes::direct, false},
        {"no hosted service, own keys, relay address unusable", false, QStringLiteral("ownKeys"), false,
         Goes::direct, false},
        {"no hosted service, other text, relay address unusable", false, other, false, Goes::direct, false},
    };
    for (const Row& row : rows) {
        // Signing out must not change the route; it only drops the bearer token from relay
        // requests.
        for (const bool signedIn : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (signedIn ? ", signed in" : ", signed out"));
            // A fresh world per case, so one case's stored settings, secrets and temporary library
            // never reach the next.
            ContainerWorld world;
            world.hostedService = row.hosted;
            world.session->signedIn = signedIn;
            // All three endpoints point at the loopback fakes. The relay is the root of the same
            // server that serves the direct Messages path, and the two are told apart by path.
            world.endpoints.liveListen = m_listen.url();
            world.endpoints.messages = m_services.messagesUrl();
            world.endpoints.relay = m_services.baseUrl();
            if (row.storedMode)
                world.defaults->put(QStringLiteral("nolari.apiMode"), *row.storedMode);
            if (!row.relayAddressValid)
                world.defaults->put(QStringLiteral("nolari.proxyBaseURL"),
                                    QStringLiteral("relay senza schema"));
            // Both keys are stored in every case, so hasKeys holds and a direct route never fails
            // for lack of a key.
            world.secrets->set(QStringLiteral("dg-key"), SecretKey::deepgram);
            world.secrets->set(QStringLiteral("sk-ant"), SecretKey::anthropic);
            auto container = world.start();
            EXPECT_TRUE(container->hasKeys());

            // A recording: its two sockets, then at the stop its notes and its title.
            const int connectionsBefore = m_listen.connectionCount();
            // Both counts are taken before the call starts, so the checks below see only this
            // recording's sockets and requests.
            const qsizetype sentBefore = m_services.requestCount();
            std::optional<ActiveCall> call = container->makeActiveCall(std::nullopt, {});
            ASSERT_TRUE(call);
            // Starting the session opens its two live sockets. runTask waits for the start task,
            // and the test stops if the task reported failure.
            ASSERT_FALSE(test::runTask(call->session->start(QStringLiteral("Prova"))).failed());
            if (row.goes == Goes::direct) {
                // Direct: two new connections to the live-listen fake, each on /v1/listen with the
                // transcription key as a Token credential.
                ASSERT_TRUE(m_listen.waitForConnections(connectionsBefore + 2));
                for (int i = connectionsBefore; i < connectionsBefore + 2; ++i) {
                    EXPECT_EQ(m_listen.connection(i).path, QStringLiteral("/v1/listen"));
                    EXPECT_EQ(m_listen.connection(i).authorization, QByteArray("Token dg-key"));
                }
            } else {
                // Relay: the two socket openings reach the relay as GET requests on its listen
                // path. The live-listen fake must see no new connection.
                ASSERT_TRUE(m_services.waitForRequests(sentBefore + 2));
                for (const RecordedRequest& opening : sentSince(m_services, sentBefore)) {
                    EXPECT_EQ(opening.method, QByteArray("GET"));
                    EXPECT_EQ(opening.path(), QByteArray("/v1/deepgram/listen"));
                    EXPECT_EQ(opening.header("Authorization"),
                              signedIn ? std::optional<QByteArray>("Bearer token-1") : std::nullopt);
                }
                EXPECT_EQ(m_listen.connectionCount(), connectionsBefore);
            }
            // Rough notes are set before stopping, so the notes request made at stop has bullets
            // to send.
            call->session->setBullets(QStringLiteral("- prezzo"));
            // Counted after the start, but late relay socket openings can still arrive after this
            // point; hence the POST filter below.
            const qsizetype notesFrom = m_services.requestCount();
            ASSERT_FALSE(test::runTask(call->session->stop()).failed());
            // Both conditions are needed: late GET openings alone could reach the count of two
            // before the session is Saved.
            ASSERT_TRUE(test::FakeLiveListenServer::waitFor([&] {
                return call->session->state().kind() == CallState::Kind::Saved &&
                       sentSince(m_services, notesFrom).size() >= 2;
            }));
            // Keeps only the POSTs, which are the notes and the title requests in whichever order
            // they arrived.
            QList<RecordedRequest> stopRequests;
            for (const RecordedRequest& request : sentSince(m_services, notesFrom))
                if (request.method == QByteArray("POST"))
                    stopRequests.append(request);
            ASSERT_EQ(stopRequests.size(), 2) << "the notes and the title";
            {
                // Late openings of the relay socket may sit between them; only the POSTs count.
                SCOPED_TRACE("notes and title");
                for (const RecordedRequest& request : stopRequests) {
                    if (row.goes == Goes::direct) {
                        EXPECT_EQ(request.path(), QByteArray("/v1/messages"));
                        EXPECT_EQ(request.header("x-api-key"), QByteArray("sk-ant"));
                    } else {
                        EXPECT_EQ(request.path(), QByteArray("/v1/anthropic/messages"));
                        EXPECT_EQ(request.header("Authorization"),
                                  signedIn ? std::optional<QByteArray>("Bearer token-1") : std::nullopt);
                    }
                }
            }
            // The id is kept for the e-mail draft, which works from the stored call. Resetting
            // `call` drops the recording objects before the other features run.
            const QUuid callID = *call->session->currentCallID();
            call.reset();

            // Each feature below takes its own `from`, so expectMessages judges only that
            // feature's requests. The task results are not checked, only where the requests went.
            qsizetype from = m_services.requestCount();
            std::unique_ptr<CallCoach> coach = container->makeCoach();
            ASSERT_NE(coach, nullptr);
            TranscriptSegment said;
            // A remote line gives the coach something to answer; the empty text and list are the
            // remaining inputs.
            said.speaker = Speaker::remote;
            said.text = QStringLiteral("Quanto costa?");
            test::runTask(coach->suggest(QList<TranscriptSegment>{said}, QString(), QStringList()));
            expectMessages("coach", from, row.goes, signedIn);

            from = m_services.requestCount();
            std::shared_ptr<EnhancementBackend> preview = container->makeEnhancement();
            ASSERT_NE(preview, nullptr);
            test::runTask(preview->enhance(QStringLiteral("- prezzo"), QStringLiteral("Io: prezzo"),
                                           NoteTemplate::general()));
            expectMessages("live notes preview", from, row.goes, signedIn);

            from = m_services.requestCount();
            std::unique_ptr<CallChat> chat = container->makeChat();
            ASSERT_NE(chat, nullptr);
            test::runTask(chat->ask(QStringLiteral("Chi paga?"), QString(), QString()));
            expectMessages("chat", from, row.goes, signedIn);

            from = m_services.requestCount();
            // Drafts from the call saved by the recording above.
            test::runTask(container->generateEmail(callID));
            expectMessages("e-mail draft", from, row.goes, signedIn);

            // Reads the proxy switch through the keys tab's model over the container's settings.
            // It must match usageShown, which can differ from the route.
            ContainerSettingsPort settings(*container);
            KeysTabModel keys(&settings);
            EXPECT_EQ(keys.proxyOn(), row.usageShown) << "the proxy switch, and the usage meter under it";
        }
    }
}

} // namespace
} // namespace nolari
