// One recording end to end on the real parts: the library database in a file, the live
// transcription client against the loopback live-listen service, and the notes and title
// clients against the loopback Messages API.
#include "SessionFakes.h"
#include "core/Notes/AnthropicEnhancementBackend.h"
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Persistence/CallRepository.h"
#include "core/Session/CallSession.h"
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

using namespace nolari;
using namespace nolari::test;
using namespace std::chrono_literals;

namespace {

// The SteppingClock built from these two times is the session's clock, and the stored call below
// is expected to carry kStart as its start and kEnd as its end.
const QDateTime kStart(QDate(2026, 3, 1), QTime(10, 0, 0, 0), Qt::UTC);
const QDateTime kEnd(QDate(2026, 3, 1), QTime(10, 31, 5, 125), Qt::UTC);

// Wires a CallSession to real parts. The repository is a SQLite file in a temporary folder, the
// Deepgram client talks to FakeLiveListenServer, and both Anthropic clients talk to
// FakeMessagesServer over loopback.
class CallSessionRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Both fake servers must be listening before their URLs and configs are read below; a
        // failed listen ends SetUp and skips the test body.
        ASSERT_TRUE(listen.listen());
        ASSERT_TRUE(messages.listen());
        // The database file lives inside the temporary folder, so it is removed with that folder
        // when the fixture goes away.
        repo = std::shared_ptr<CallRepository>(
            CallRepository::onDisk(dir.filePath(QStringLiteral("nolari.sqlite"))));

        DeepgramClientConfig dgConfig = DeepgramClientConfig::directKey(QStringLiteral("dg-key"));
        // Sends every live-listen socket to the loopback fake instead of the real service.
        dgConfig.base = listen.url();
        // Every socket the client tries to open asks for its authorization first.
        dgConfig.authorization = [this, authorize = dgConfig.authorization] {
            // The count is taken before the original authorization runs, so every attempt is
            // counted even if that call fails.
            ++authorizations;
            return authorize();
        };
        DeepgramBackendOptions dgOptions;
        // Long enough that only the sockets' close can end the stream within the test.
        dgOptions.finishGrace = 15s;
        // Drops the client's log lines so the test output stays quiet.
        dgOptions.log = [](const QString&) {};
        transcription =
            std::make_shared<DeepgramTranscriptionBackend>(dgConfig, QStringLiteral("multi"), QStringList{},
                                                           16000, ReconnectPolicy{0.5, 2, 8, 6}, dgOptions);

        const AnthropicClientConfig aiConfig = messages.directKeyConfig();
        // Both Anthropic clients share one server config and one network manager. Their requests
        // therefore reach the same scripted queue: the first enqueued reply answers the notes
        // request and the second answers the title request.
        enhancement = std::make_shared<AnthropicEnhancementBackend>(
            aiConfig, QStringLiteral("claude-sonnet-5"), &network);
        titles =
            std::make_shared<AnthropicTitleBackend>(aiConfig, QStringLiteral("claude-sonnet-5"), &network);

        CallSessionOptions options;
        options.recoveryFolder = dir.filePath(QStringLiteral("recovery"));
        // The attendee list given here is what the first test later reads back through
        // repo->attendees.
        session = std::make_unique<CallSession>(
            repo, transcription, enhancement, titles, SteppingClock({kStart, kEnd}).clock(),
            NoteTemplate::general(), QStringList{QStringLiteral("Anna Rossi")}, options);
    }

    void TearDown() override {
        // Destroys the session first, since it holds the transcription backend, and then the
        // backend, while the fake servers are still alive to see their sockets close.
        session.reset();
        transcription.reset();
    }

    // Which connection carries which speaker, told by the audio each one receives.
    std::map<Speaker, int> identifySpeakers() {
        // The first byte of each payload marks its speaker: 'M' for me and 'R' for remote. The
        // server numbers its connections by the order they opened, which the test does not
        // control, so the mapping is read from the audio each one received.
        transcription->send(QByteArray(320, 'M'), Speaker::me);
        transcription->send(QByteArray(320, 'R'), Speaker::remote);
        std::map<Speaker, int> speakers;
        // Keeps polling until each speaker has been seen on some connection. If both payloads
        // landed on one connection, the map keeps a single key and the wait times out.
        const bool both = FakeLiveListenServer::waitFor([&] {
            for (int index = 0; index < listen.connectionCount(); ++index) {
                const QList<QByteArray> audio = listen.connection(index).binaryPayloads();
                if (!audio.isEmpty())
                    speakers[audio.first().startsWith('M') ? Speaker::me : Speaker::remote] = index;
            }
            return speakers.size() == 2;
        });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(both);
        return speakers;
    }

    // Sends a result and waits until the session holds it.
    void say(int connection, const QString& text, double start, bool isFinal) {
        // A failed ASSERT here returns from say only, so the test goes on to its next step and
        // fails there.
        ASSERT_TRUE(listen.sendResult(connection, text, start, isFinal));
        const TranscriptStore& transcript = *session->transcript();
        // A final counts as held when it is the last stored final. An interim counts when it is
        // the session's current interim, which must match the text exactly, so "Buon" and then
        // "Buongiorno a tutti." each wait for their own line.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
            if (isFinal)
                return !transcript.finals().isEmpty() && transcript.finals().last().text == text;
            return transcript.interim() && transcript.interim()->text == text;
        }));
    }

    // Declared first, so the temporary folder is destroyed last, after the repository that holds
    // the file inside it.
    QTemporaryDir dir;
    FakeLiveListenServer listen;
    FakeMessagesServer messages;
    QNetworkAccessManager network;
    std::shared_ptr<CallRepository> repo;
    std::shared_ptr<DeepgramTranscriptionBackend> transcription;
    std::shared_ptr<AnthropicEnhancementBackend> enhancement;
    std::shared_ptr<AnthropicTitleBackend> titles;
    std::unique_ptr<CallSession> session;
    // The times the transcription client asked for a socket's authorization.
    int authorizations = 0;
};

TEST_F(CallSessionRoadTest, ARecordedCallIsStoredWithEverythingSaidAndTyped) {
    // runTask drives the start to its end before the state is checked.
    runTask(session->start(QStringLiteral("Call del 1 mar")));
    ASSERT_EQ(session->state(), CallState::recording());
    const QUuid id = *session->currentCallID();
    // Waits first for two sockets to arrive and then for both to be open, so the audio sent next
    // goes to live connections.
    ASSERT_TRUE(listen.waitForConnections(2));
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return listen.openConnectionCount() == 2; }));
    const std::map<Speaker, int> speakers = identifySpeakers();
    ASSERT_EQ(speakers.size(), 2u);
    const int me = speakers.at(Speaker::me);
    const int remote = speakers.at(Speaker::remote);

    // Start times are in seconds and come back in milliseconds: 0.1 becomes 100, 1.2 becomes 1200,
    // 2.0 becomes 2000 and 3.5 becomes 3500 in the expected segments below.
    say(remote, QStringLiteral("Buon"), 0.1, false);
    say(remote, QStringLiteral("Buongiorno a tutti."), 0.1, true);
    say(me, QStringLiteral("Ciao"), 1.2, false);
    say(me, QStringLiteral("Ciao, come va?"), 1.2, true);
    say(remote, QStringLiteral("Bene, grazie. Il budget"), 2.0, false);
    say(remote, QStringLiteral("Bene, grazie. Il budget è approvato."), 2.0, true);
    // The last words of the user arrive only after the close message.
    listen.replyOnCloseStream(
        me, FakeLiveListenServer::resultMessage(QStringLiteral("Perfetto, procediamo."), 3.5, true));
    // The rough notes are set after the speech; they are stored as rawBullets and fed to the notes
    // request.
    session->setBullets(QStringLiteral("- budget\n- prossimi passi"));

    const QString notes = QStringLiteral("## Sintesi\n- Budget approvato\n\n## Azioni\n- [ ] Procedere");
    // Scripted replies are served in request order: the notes reply first, then the title reply.
    messages.enqueue(ScriptedResponse::text(notes));
    // The title reply comes wrapped in quotes and ends with a full stop. The stored title below is
    // expected without either, so one of the shown parts strips them.
    messages.enqueue(ScriptedResponse::text(QStringLiteral("\"Approvazione budget.\"")));
    // stop sends each socket its close message. The user's last result comes back only in reply to
    // that close, and it appears as the fourth stored segment, so the stop waits for it before
    // saving.
    const auto outcome = runTask(session->stop());
    ASSERT_FALSE(outcome.failed());
    ASSERT_EQ(session->state(), CallState::saved());

    // Each of the two connections got exactly one close message, however the stop reached them.
    for (int index : {me, remote})
        EXPECT_EQ(listen.connection(index).closeStreams, 1);
    // Two requests, notes then title, must reach the server before their bodies are read below.
    ASSERT_TRUE(messages.waitForRequests(2));

    const auto loaded = repo->loadCall(id);
    ASSERT_TRUE(loaded);
    // The title is the cleaned reply, and the end time is the clock's second value.
    EXPECT_EQ(loaded->call, (Call{id, QStringLiteral("Approvazione budget"), kStart, kEnd}));
    ASSERT_TRUE(loaded->note);
    EXPECT_EQ(loaded->note->callID, id);
    EXPECT_EQ(loaded->note->rawBullets, QStringLiteral("- budget\n- prossimi passi"));
    EXPECT_EQ(loaded->note->enhanced, notes);

    struct Said {
        Speaker speaker;
        QString text;
        qint64 startMs;
    };
    // Interim lines such as "Buon" and "Ciao" are never stored. Only the four finals are stored,
    // in the order they arrived, each marked final.
    const QList<Said> spoken = {
        {Speaker::remote, QStringLiteral("Buongiorno a tutti."), 100},
        {Speaker::me, QStringLiteral("Ciao, come va?"), 1200},
        {Speaker::remote, QStringLiteral("Bene, grazie. Il budget è approvato."), 2000},
        {Speaker::me, QStringLiteral("Perfetto, procediamo."), 3500},
    };
    ASSERT_EQ(loaded->segments.size(), spoken.size());
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded->segments[i].callID, id);
        EXPECT_EQ(loaded->segments[i].speaker, spoken[i].speaker);
        EXPECT_EQ(loaded->segments[i].text, spoken[i].text);
        EXPECT_EQ(loaded->segments[i].startMs, spoken[i].startMs);
        EXPECT_TRUE(loaded->segments[i].isFinal);
    }
    EXPECT_EQ(repo->attendees(id), QStringList{QStringLiteral("Anna Rossi")});

    // The plain transcript prefixes remote lines with "Interlocutore:" and the user's lines with
    // "Io:", one segment per line.
    const QString transcriptText = QStringLiteral("Interlocutore: Buongiorno a tutti.\n"
                                                  "Io: Ciao, come va?\n"
                                                  "Interlocutore: Bene, grazie. Il budget è approvato.\n"
                                                  "Io: Perfetto, procediamo.");
    // The first request is the notes request. It carries exactly one message, whose content must
    // equal what EnhancementPrompt::user builds from the bullets and the transcript.
    const QJsonArray sent = messages.requests().first().json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("content")).toString(),
              EnhancementPrompt::user(QStringLiteral("- budget\n- prossimi passi"), transcriptText));
}

// Runs two calls on one session and one transcription backend. The second start is expected to
// open no socket, and its stop is expected to finish rather than wait on a stream.
TEST_F(CallSessionRoadTest, ASecondStartOnAFinishedServiceOpensNothingAndStopsAtOnce) {
    runTask(session->start(QStringLiteral("Prima")));
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return listen.openConnectionCount() == 2; }));
    session->setBullets(QStringLiteral("- budget"));
    runTask(session->stop());
    ASSERT_EQ(session->state(), CallState::saved());
    // Counts taken after the first call, to compare against once the second call is over.
    const int connections = listen.connectionCount();
    const int attempts = authorizations;
    EXPECT_GE(attempts, 2) << "one per speaker at least";

    runTask(session->start(QStringLiteral("Seconda")));
    ASSERT_EQ(session->state(), CallState::recording());
    const QUuid second = *session->currentCallID();
    session->setBullets(QStringLiteral("- seconda"));
    // The 5 s limit makes a stop that waits forever fail the test instead of blocking it.
    EXPECT_FALSE(runTask(session->stop(), 5s).failed());
    EXPECT_EQ(session->state(), CallState::saved());
    // Whatever the second start queued has run by now: no attempt to open a socket.
    QCoreApplication::sendPostedEvents();
    // Equal counts mean the second start asked for no authorization and reached the server with no
    // new connection.
    EXPECT_EQ(authorizations, attempts);
    EXPECT_EQ(listen.connectionCount(), connections);
    const auto loaded = repo->loadCall(second);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->call.endedAt.has_value());
    // The second call is stored with an end time but with no transcript.
    EXPECT_TRUE(loaded->segments.isEmpty());
}

} // namespace
