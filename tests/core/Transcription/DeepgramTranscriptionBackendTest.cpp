/*
 * Drives DeepgramTranscriptionBackend against a local FakeLiveListenServer. The backend opens one
 * socket per speaker, me and remote, sends each speaker's audio only on its own socket, and hands
 * parsed results and link changes to a LiveSegmentStream. On finish it sends CloseStream and ends
 * when both sockets close or a grace runs out. The fixture shares the server, a log sink and a
 * token-call counter. Its helpers build backends and start coroutines that fill shared records,
 * which the tests poll with waitFor. Connection indexes count every socket the server ever
 * accepted, so tests map indexes to speakers before checking audio or results.
 */
#include "core/Transcription/DeepgramTranscriptionBackend.h"

#include "support/FakeLiveListenServer.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace nolari;
using nolari::test::FakeLiveListenServer;
using namespace std::chrono_literals;

namespace nolari {
// gtest prints a LiveSegment through this in failure messages; it must sit in namespace nolari for
// argument-dependent lookup to find it.
void PrintTo(const LiveSegment& segment, std::ostream* out) {
    *out << "{" << rawValue(segment.speaker).toStdString() << ", \"" << segment.text.toStdString() << "\", "
         << segment.startMs << ", " << (segment.isFinal ? "final" : "interim") << "}";
}
} // namespace nolari

namespace {

// The reconnect log lines below show this policy waiting 0.01 s, then 0.02 s, then 0.04 s, and
// staying at 0.04 s from then on, which keeps back-off tests quick.
constexpr ReconnectPolicy kFastPolicy{0.01, 2, 0.04, 6};
// The exact text the backend must send once per socket on finish. It is 22 bytes with no
// whitespace, as one test checks.
const QByteArray kCloseStream = R"({"type":"CloseStream"})";

// Console lines written by a backend, from any thread.
class LogLines {
public:
    void append(const QString& line) {
        // The lock is needed because the backend's log callback may run on a thread other than the
        // one the test reads from.
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // QStringList::filter matches the fragment anywhere in a line and is case-sensitive, so a
    // fragment such as "reconnect tra" counts every speaker's lines.
    int count(const QString& fragment) const {
        std::lock_guard lock(m_mutex);
        return int(m_lines.filter(fragment).size());
    }
    // The lines about one speaker's reconnects, without the prefix.
    QStringList reconnects(const QString& speaker) const {
        // For "me" the prefix is "[Nolari] Deepgram me: ", so a line "[Nolari] Deepgram me:
        // reconnect tra 0.01s (tentativo 1)" yields "reconnect tra 0.01s (tentativo 1)".
        const QString prefix = QStringLiteral("[Nolari] Deepgram %1: ").arg(speaker);
        QStringList out;
        // lines() returns a copy taken under the lock, so this loop runs without holding the
        // mutex.
        for (const QString& line : lines()) {
            if (line.startsWith(prefix))
                out.append(line.mid(prefix.size()));
        }
        return out;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// What a consumer on the main thread has taken from the stream so far.
struct Consumed {
    QList<LiveSegment> segments;
    bool ended = false;
};

// The coroutine holds its own shared_ptr to the stream, so the stream lives as long as the
// consumer waits on it, even after the backend is gone.
QCoro::Task<void> consume(std::shared_ptr<LiveSegmentStream> stream, std::shared_ptr<Consumed> out) {
    // next() ends the loop when it yields nothing, and only then is ended set. A test that sees
    // ended true knows the stream has closed for good.
    while (std::optional<LiveSegment> segment = co_await stream->next())
        out->segments.append(*segment);
    out->ended = true;
}

// Everything a consumer has taken from the stream, segments and connection changes in order.
struct Events {
    QList<LiveEvent> items;
    bool ended = false;

    // Keeps one speaker's changes in the order they came, so last() is that speaker's current
    // status.
    QList<LinkChange> links(Speaker speaker) const {
        QList<LinkChange> out;
        for (const LiveEvent& item : items) {
            if (const auto* change = std::get_if<LinkChange>(&item); change && change->speaker == speaker)
                out.append(*change);
        }
        return out;
    }
    QList<LiveSegment> segments() const {
        QList<LiveSegment> out;
        for (const LiveEvent& item : items) {
            if (const auto* segment = std::get_if<LiveSegment>(&item))
                out.append(*segment);
        }
        return out;
    }
    bool refused(Speaker speaker) const {
        const QList<LinkChange> changes = links(speaker);
        // Only the latest change counts, so a refusal followed by a later change of status is no
        // longer reported as refused.
        return !changes.isEmpty() && changes.last().status == LinkStatus::refused;
    }
    std::optional<LinkStatus> lastStatus(Speaker speaker) const {
        const QList<LinkChange> changes = links(speaker);
        return changes.isEmpty() ? std::nullopt : std::optional<LinkStatus>(changes.last().status);
    }
};

QCoro::Task<void> consumeEvents(std::shared_ptr<LiveSegmentStream> stream, std::shared_ptr<Events> out) {
    for (;;) {
        // nextEvent() yields segments and LinkChanges interleaved in one order. The ordering tests
        // depend on this order.
        std::optional<LiveEvent> item = co_await stream->nextEvent();
        if (!item)
            break;
        out->items.append(*item);
    }
    out->ended = true;
}

// The counter is shared, so every copy of a config's lambda counts into the fixture's tokenCalls.
// Each call is one authorization request by the backend.
QCoro::Task<std::optional<QString>> giveToken(std::optional<QString> token,
                                              std::shared_ptr<std::atomic<int>> calls) {
    ++*calls;
    co_return token;
}

// Declared with Q_OBJECT inside this file, which is why the file includes its own moc output at
// the end.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// Holds the authorization coroutine until the gate emits opened. The QPointer makes a destroyed
// gate give the token at once instead of waiting on a dangling object.
QCoro::Task<std::optional<QString>> tokenAfter(QPointer<Gate> gate) {
    if (gate)
        co_await qCoro(gate.data(), &Gate::opened);
    co_return QStringLiteral("tok");
}

// Each chunk is 3200 bytes, 100 ms of 16 kHz 16-bit mono audio. Its bytes depend on the index and
// the tag, so any mixing, loss or reordering shows up as unequal payloads.
QByteArray pcmChunk(char speakerTag, int index) {
    QByteArray chunk(3200, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((index * 31 + i * 7 + speakerTag) & 0xff);
    // The first byte is the bare tag, so a test can tell from a received frame which speaker's
    // audio it is.
    chunk[0] = speakerTag;
    return chunk;
}

class DeepgramBackendTest : public ::testing::Test {
protected:
    // Each test needs the server listening before any backend is built, because relayConfig reads
    // its address.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    DeepgramBackendOptions options(std::chrono::milliseconds grace = 30s) {
        DeepgramBackendOptions options;
        options.finishGrace = grace;
        // The lambda captures the log pointer current at this call. A test that swaps in a fresh
        // LogLines must do so before calling options(), as the looping tests do.
        options.log = [log = log](const QString& line) { log->append(line); };
        return options;
    }

    // Passing std::nullopt makes the token call return no token, which the first test expects to
    // yield a socket without an Authorization header.
    DeepgramClientConfig relayConfig(std::optional<QString> token = QStringLiteral("tok")) {
        return DeepgramClientConfig::proxy(server.httpBase(),
                                           [token, calls = tokenCalls] { return giveToken(token, calls); });
    }

    std::unique_ptr<DeepgramTranscriptionBackend> makeBackend(DeepgramClientConfig config,
                                                              DeepgramBackendOptions backendOptions,
                                                              ReconnectPolicy policy = kFastPolicy,
                                                              QStringList keyterms = {}) {
        // The language "multi" and the rate 16000 here are what the expected query in the first
        // test checks.
        return std::make_unique<DeepgramTranscriptionBackend>(std::move(config), QStringLiteral("multi"),
                                                              std::move(keyterms), 16000, policy,
                                                              std::move(backendOptions));
    }

    std::shared_ptr<Consumed> startConsuming(const std::shared_ptr<LiveSegmentStream>& stream) {
        auto consumed = std::make_shared<Consumed>();
        // The task is neither awaited nor kept. Its results are read only through the shared
        // record it fills.
        consume(stream, consumed);
        return consumed;
    }

    std::shared_ptr<Events> startTaking(const std::shared_ptr<LiveSegmentStream>& stream) {
        auto events = std::make_shared<Events>();
        consumeEvents(stream, events);
        return events;
    }

    bool waitForOpen(int count) {
        // This counts sockets open now, not all sockets ever accepted, so after a reconnect
        // waitForOpen(2) means both speakers are open again.
        return FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() >= count; });
    }

    // Has each open connection send one result and tells which speaker each one carries.
    std::map<int, Speaker> identifySpeakers(const std::shared_ptr<Consumed>& consumed,
                                            QList<int> connections) {
        // Only segments added after this point are read, so earlier results do not confuse the
        // mapping.
        const qsizetype before = consumed->segments.size();
        for (int index : connections)
            server.sendResult(index, QStringLiteral("connessione %1").arg(index), 0.0, false);
        FakeLiveListenServer::waitFor(
            [&] { return consumed->segments.size() >= before + connections.size(); });
        std::map<int, Speaker> speakers;
        for (qsizetype i = before; i < consumed->segments.size(); ++i) {
            const LiveSegment& segment = consumed->segments[i];
            // section(u' ', 1) takes "1" out of "connessione 1", mapping that connection index to
            // the speaker the backend gave the segment.
            speakers[segment.text.section(u' ', 1).toInt()] = segment.speaker;
        }
        return speakers;
    }

    FakeLiveListenServer server;
    std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
    // Shared so that token lambdas built from the fixture keep counting into it. Tests reset it
    // with store(0) rather than replacing it.
    std::shared_ptr<std::atomic<int>> tokenCalls = std::make_shared<std::atomic<int>>(0);
};

TEST_F(DeepgramBackendTest, EachSpeakerOpensOneSocketWithTheQueryAndAuthorization) {
    // Each term needs encoding in a URL: '+', '&', a space and a non-ASCII letter.
    const QStringList keyterms = {QStringLiteral("C++"), QStringLiteral("R&D"), QStringLiteral("a b"),
                                  QStringLiteral("caffè")};
    // The decoded query, in order. The keyterms come after the fixed parameters, one keyterm
    // parameter per term.
    QList<std::pair<QString, QString>> expectedQuery = {
        {"encoding", "linear16"},    {"sample_rate", "16000"}, {"channels", "1"},
        {"interim_results", "true"}, {"punctuate", "true"},    {"smart_format", "true"},
        {"language", "multi"},       {"model", "nova-3"},
    };
    for (const QString& term : keyterms)
        expectedQuery.append({QStringLiteral("keyterm"), term});

    struct Case {
        const char* name;
        std::function<DeepgramClientConfig()> config;
        const char* path;
        std::optional<QByteArray> authorization;
        // How many tokens the backend must ask for: one per socket via the relay, none with the
        // user's own key.
        int tokenCalls;
    };
    const Case cases[] = {
        {"own key",
         [&] {
             DeepgramClientConfig config = DeepgramClientConfig::directKey(QStringLiteral("k-123"));
             // The key config is pointed at the local server, keeping the path /v1/listen.
             config.base = server.url(QStringLiteral("/v1/listen"));
             return config;
         },
         "/v1/listen", QByteArray("Token k-123"), 0},
        {"relay with a path and a query",
         [&] {
             // The relay base's /api/v2 path and x=1 query must not reach the socket: the expected
             // path is /v1/deepgram/listen and the expected query holds only the backend's
             // parameters.
             QUrl base = server.httpBase();
             base.setPath(QStringLiteral("/api/v2"));
             base.setQuery(QStringLiteral("x=1"));
             return DeepgramClientConfig::proxy(
                 base, [calls = tokenCalls] { return giveToken(QStringLiteral("tok-9"), calls); });
         },
         "/v1/deepgram/listen", QByteArray("Bearer tok-9"), 2},
        {"relay without a token", [&] { return relayConfig(std::nullopt); }, "/v1/deepgram/listen",
         std::nullopt, 2},
    };

    // One server serves all cases, so connection indexes keep growing. Each case's two sockets are
    // first and first + 1.
    int first = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tokenCalls->store(0);
        auto backend = makeBackend(c.config(), options(), kFastPolicy, keyterms);
        auto consumed = startConsuming(backend->stream());
        // waitForConnections counts every accepted socket, while waitForOpen counts only the open
        // ones, so both are needed to know this case's two sockets are up.
        ASSERT_TRUE(server.waitForConnections(first + 2));
        ASSERT_TRUE(waitForOpen(2));
        for (int index = first; index < first + 2; ++index) {
            const FakeLiveListenServer::Connection& connection = server.connection(index);
            EXPECT_EQ(connection.method, "GET");
            EXPECT_EQ(connection.path.toStdString(), c.path);
            EXPECT_EQ(connection.query, expectedQuery);
            // The raw target shows the encoding: '+' becomes %2B, '&' becomes %26, a space becomes
            // %20 rather than '+', and 'è' becomes its UTF-8 bytes %C3%A8.
            EXPECT_TRUE(
                connection.target.endsWith("&keyterm=C%2B%2B&keyterm=R%26D&keyterm=a%20b&keyterm=caff%C3%A8"))
                << connection.target.toStdString();
            EXPECT_EQ(connection.authorization, c.authorization);
        }
        EXPECT_EQ(tokenCalls->load(), c.tokenCalls);
        EXPECT_EQ(server.connectionCount(), first + 2);

        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }));
        // Waiting for every socket to close stops the next case's waitForOpen(2) from being met by
        // this case's sockets.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() == 0; }));
        first += 2;
    }
}

TEST_F(DeepgramBackendTest, EachSpeakersAudioReachesOnlyItsOwnSocketByteExactAndInOrder) {
    auto backend = makeBackend(relayConfig(), options());
    backend->send(pcmChunk('M', -1), Speaker::me); // before the stream: no socket, dropped
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    // Which connection carries which speaker depends on which socket connected first, so it is
    // found out rather than assumed.
    const std::map<int, Speaker> speakers = identifySpeakers(consumed, {0, 1});
    ASSERT_EQ(speakers.size(), 2u);
    ASSERT_NE(speakers.at(0), speakers.at(1));

    constexpr int kChunks = 60;
    // Runs on its own thread, like a capture callback, so both speakers send at once and send() is
    // exercised from threads other than the test's.
    auto capture = [&backend](Speaker speaker, char tag) {
        for (int i = 0; i < kChunks; ++i)
            backend->send(pcmChunk(tag, i), speaker);
    };
    std::thread mic(capture, Speaker::me, 'M');
    std::thread system(capture, Speaker::remote, 'R');
    mic.join();
    system.join();

    // The counts are waited for with >=, so an extra frame would show up as a payload mismatch
    // below rather than as a timeout.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
        return server.connection(0).binaryFrames >= kChunks && server.connection(1).binaryFrames >= kChunks;
    }));
    for (const auto& [index, speaker] : speakers) {
        SCOPED_TRACE(index);
        const char tag = speaker == Speaker::me ? 'M' : 'R';
        QList<QByteArray> expected;
        for (int i = 0; i < kChunks; ++i)
            expected.append(pcmChunk(tag, i));
        // The exact payload list proves all 60 chunks arrived in order, none of the other
        // speaker's arrived, and the chunk sent before stream() arrived nowhere.
        EXPECT_EQ(server.connection(index).binaryPayloads(), expected);
        // No text frame is sent while the stream is running; CloseStream comes only on finish.
        EXPECT_TRUE(server.connection(index).texts().isEmpty());
    }
    EXPECT_EQ(server.connectionCount(), 2);
}

// The service reads a zero-length binary message as the end of the audio: an empty chunk puts
// nothing on the socket, whether it comes while the socket connects or once it is open.
TEST_F(DeepgramBackendTest, AnEmptyChunkPutsNothingOnTheSocket) {
    // The server holds each upgrade unanswered, so both sockets stay connecting until
    // acceptStalled.
    server.setHandshake(FakeLiveListenServer::Handshake::stall);
    auto backend = makeBackend(relayConfig(), options());
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(server.waitForConnections(2));
    for (const Speaker speaker : {Speaker::me, Speaker::remote}) {
        // An empty chunk goes in before a real one while connecting, so an empty frame kept aside
        // would show up as the first payload.
        backend->send(QByteArray(), speaker);
        backend->send(pcmChunk('A', 0), speaker);
    }
    ASSERT_TRUE(server.acceptStalled(0));
    ASSERT_TRUE(server.acceptStalled(1));
    ASSERT_TRUE(waitForOpen(2));
    // The same pairing once open, to cover the direct send path as well as the kept-aside one.
    for (const Speaker speaker : {Speaker::me, Speaker::remote}) {
        backend->send(QByteArray(), speaker);
        backend->send(pcmChunk('B', 1), speaker);
    }
    ASSERT_TRUE(FakeLiveListenServer::waitFor(
        [&] { return server.connection(0).binaryFrames >= 2 && server.connection(1).binaryFrames >= 2; }));
    for (const int index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(server.connection(index).binaryPayloads(),
                  (QList<QByteArray>{pcmChunk('A', 0), pcmChunk('B', 1)}));
        EXPECT_TRUE(server.connection(index).open);
    }
    // Counted over the whole server, so an empty frame on either socket at any time fails the
    // test.
    EXPECT_EQ(server.emptyBinaryMessages(), 0);
}

TEST_F(DeepgramBackendTest, AudioOfASpeakerWaitingToReconnectIsDropped) {
    // A first wait of 0.3 s leaves time to send audio while the dropped speaker is waiting, before
    // its socket is reopened.
    auto backend = makeBackend(relayConfig(), options(), ReconnectPolicy{0.3, 2, 8, 6});
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    const std::map<int, Speaker> speakers = identifySpeakers(consumed, {0, 1});
    ASSERT_EQ(speakers.size(), 2u);
    // Connection 0 is the one the server will close, so its speaker is the one that waits.
    const Speaker dropped = speakers.at(0);
    const Speaker kept = speakers.at(1);

    // Close code 1011 from the server counts as a drop to reconnect from, not as a refusal.
    server.close(0, 1011);
    // Waiting for the log line ensures the sends below fall inside the reconnect wait rather than
    // before the close was seen.
    ASSERT_TRUE(
        FakeLiveListenServer::waitFor([&] { return log->count(QStringLiteral("reconnect tra 0.3s")) == 1; }));
    // Sent while this speaker has no socket: it is discarded, not kept for the next socket.
    backend->send(QByteArrayLiteral("perso"), dropped);
    backend->send(QByteArrayLiteral("tenuto"), kept);
    // The third connection is the reopened socket of the dropped speaker. waitForOpen(2) then
    // means it and the kept speaker's socket are both open.
    ASSERT_TRUE(server.waitForConnections(3));
    ASSERT_TRUE(waitForOpen(2));
    // The next chunk goes to the reopened socket; the one sent meanwhile is gone.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
        // Sent again on every poll until connection 2 has a frame, so the check does not depend on
        // when the client side sees the socket open.
        backend->send(QByteArrayLiteral("dopo"), dropped);
        return server.connection(2).binaryFrames > 0;
    }));
    EXPECT_EQ(server.connection(2).binaryPayloads().value(0), "dopo");
    EXPECT_FALSE(server.connection(2).binaryPayloads().contains("perso"));
    // Connection 0 carried only the server's identifying result, never audio, before it was
    // closed.
    EXPECT_TRUE(server.connection(0).binaryPayloads().isEmpty());
    // The kept speaker's socket got its chunk during the other's wait and nothing else.
    EXPECT_EQ(server.connection(1).binaryPayloads(), QList<QByteArray>{"tenuto"});
}

TEST_F(DeepgramBackendTest, FramesGivenWhileTheHandshakeIsUnderWayAreSentOnceItCompletes) {
    server.setHandshake(FakeLiveListenServer::Handshake::stall);
    auto backend = makeBackend(relayConfig(), options(30s));
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(server.waitForConnections(2));
    // The request has reached the service, so both sockets exist and are connecting.
    for (int i = 0; i < 3; ++i) {
        backend->send(pcmChunk('M', i), Speaker::me);
        backend->send(pcmChunk('R', i), Speaker::remote);
    }
    // finish() comes before either handshake completes, so three chunks per speaker and
    // CloseStream are all waiting on connecting sockets.
    backend->finish();
    // A predicate that is never true makes this only a 50 ms pause, its result ignored. The stream
    // must still be running after it.
    FakeLiveListenServer::waitFor([] { return false; }, 50);
    EXPECT_FALSE(consumed->ended);

    ASSERT_TRUE(server.acceptStalled(0));
    ASSERT_TRUE(server.acceptStalled(1));
    // The default server closes on CloseStream, so the stream ends soon after both handshakes
    // complete.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 10000));
    for (int index : {0, 1}) {
        const FakeLiveListenServer::Connection& connection = server.connection(index);
        // Exactly four frames: the three chunks given while connecting, in order, then CloseStream
        // as text.
        ASSERT_EQ(connection.frames.size(), 4);
        // The tag is read from the first frame because which connection got which speaker is not
        // fixed.
        const char tag = connection.frames[0].payload.at(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(connection.frames[i].text);
            EXPECT_EQ(connection.frames[i].payload, pcmChunk(tag, i));
        }
        EXPECT_TRUE(connection.frames[3].text);
        EXPECT_EQ(connection.frames[3].payload, kCloseStream);
    }
    // The two connections must carry different speakers.
    EXPECT_NE(server.connection(0).frames[0].payload.at(0), server.connection(1).frames[0].payload.at(0));
}

TEST_F(DeepgramBackendTest, FinishSendsOneCloseStreamPerSocketAndEndsWhenBothHaveClosed) {
    auto backend = makeBackend(relayConfig(), options(30s));
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    const std::map<int, Speaker> speakers = identifySpeakers(consumed, {0, 1});
    ASSERT_EQ(speakers.size(), 2u);
    // Each connection answers CloseStream with one final result and then closes, as the service
    // does when it flushes.
    server.replyOnCloseStream(0,
                              FakeLiveListenServer::resultMessage(QStringLiteral("ultima zero"), 3.0, true));
    server.replyOnCloseStream(1,
                              FakeLiveListenServer::resultMessage(QStringLiteral("ultima uno"), 4.0, true));

    backend->finish();
    // Long before the 30 s grace: the service answered and closed both sockets.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 10000));
    for (int index : {0, 1}) {
        const QList<QByteArray> texts = server.connection(index).texts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.front(), kCloseStream);
        // 22 bytes is the exact length of the CloseStream JSON, so no padding or trailing newline
        // is allowed.
        EXPECT_EQ(texts.front().size(), 22);
        EXPECT_EQ(server.connection(index).closeStreams, 1);
    }
    // Four segments: the two interim identifying results, then the two finals sent in reply to
    // CloseStream.
    ASSERT_EQ(consumed->segments.size(), 4);
    EXPECT_EQ(consumed->segments[2].isFinal, true);
    EXPECT_EQ(consumed->segments[3].isFinal, true);
    for (const LiveSegment& segment : consumed->segments.mid(2)) {
        // Each final is matched to its connection by its text and must carry that connection's
        // speaker.
        const int index = segment.text == QStringLiteral("ultima zero") ? 0 : 1;
        EXPECT_EQ(segment.speaker, speakers.at(index)) << segment.text.toStdString();
    }
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(DeepgramBackendTest, WithoutTheServiceClosingTheStreamEndsAtTheGraceAndKeepsLateResults) {
    // The server neither replies nor closes on CloseStream, so only the 200 ms grace can end the
    // stream.
    server.setOnCloseStream(FakeLiveListenServer::OnCloseStream::ignore);
    // Instead the test sends one final result on each connection as soon as its CloseStream
    // arrives, to show that results sent after finish are still delivered.
    QObject::connect(&server, &FakeLiveListenServer::closeStreamReceived, &server, [this](int index) {
        server.sendResult(index, QStringLiteral("dopo la chiusura %1").arg(index), 1.0, true);
    });
    auto backend = makeBackend(relayConfig(), options(200ms));
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));

    QElapsedTimer elapsed;
    elapsed.start();
    backend->finish();
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }));
    // 190 rather than 200 allows a coarse Qt timer to fire up to 5 % early: 200 ms times 0.95 is
    // 190 ms.
    EXPECT_GE(elapsed.elapsed(), 190);
    // Only the two late results: no identifying results were sent in this test.
    ASSERT_EQ(consumed->segments.size(), 2);
    for (const LiveSegment& segment : consumed->segments) {
        EXPECT_TRUE(segment.text.startsWith(QStringLiteral("dopo la chiusura")));
        EXPECT_TRUE(segment.isFinal);
    }
    // The backend then closed both sockets itself, going away.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() == 0; }));
    for (int index : {0, 1}) {
        // After the grace the client closes each socket itself with code 1001.
        EXPECT_EQ(server.connection(index).clientCloseCode, std::optional<int>(1001));
        EXPECT_EQ(server.connection(index).closeStreams, 1);
    }
}

// The last results may come late in the 2 s grace; the grace must not end early. (Qt's default
// timers may fire up to 5 % early, depending on where in the second they were started: each
// round starts the grace at such a moment.)
TEST_F(DeepgramBackendTest, AResultLateInTheTwoSecondGraceIsKept) {
    server.setOnCloseStream(FakeLiveListenServer::OnCloseStream::ignore);
    QObject::connect(&server, &FakeLiveListenServer::closeStreamReceived, &server, [this](int index) {
        // The reply comes 1920 ms after CloseStream, 80 ms before a 2000 ms grace ends. A coarse
        // timer 5 % early would end the grace at 1900 ms and lose it. PreciseTimer keeps the reply
        // itself from firing early.
        QTimer::singleShot(1920, Qt::PreciseTimer, &server,
                           [this, index] { server.sendResult(index, QStringLiteral("ultima"), 9.0, true); });
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto backend = makeBackend(relayConfig(), options(2000ms));
        auto consumed = startConsuming(backend->stream());
        // Sockets from earlier rounds are closed by the end of each round, so two open means this
        // round's pair.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() == 2; }));
        // Wait for 170 to 190 ms past a half second of the monotonic clock.
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // tv_nsec of 680,000,000 gives 680 ms, and 680 % 500 is 180, inside the window. The
            // loop spins until then.
            const long ms = (now.tv_nsec / 1000000) % 500;
            if (ms >= 170 && ms <= 190)
                break;
        }
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 5000));
        // Both late finals must be kept, one per socket, in every round.
        EXPECT_EQ(consumed->segments.size(), 2);
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() == 0; }));
    }
}

TEST_F(DeepgramBackendTest, FinishWhileAuthorizingEndsAtOnceAndNeverConnectsAndTheBackendIsSingleUse) {
    Gate gate;
    DeepgramClientConfig config = relayConfig();
    // The backend's token request waits on the gate, so finish() below comes while it is still
    // authorizing.
    config.authorization = [gate = QPointer<Gate>(&gate)] { return tokenAfter(gate); };
    auto backend = makeBackend(config, options(30s));
    auto consumed = startConsuming(backend->stream());
    backend->finish();
    // Within 1 s, not after the 30 s grace: with no socket yet, nothing needs closing.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 1000));

    // The token arrives after finish; the backend must not go on to connect with it.
    emit gate.opened();
    // A second stream() on a finished backend yields an already-ended stream with no segments.
    auto again = startConsuming(backend->stream());
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return again->ended; }, 1000));
    // A 200 ms pause, its result ignored, to give any late connection the chance to show up before
    // the count is checked.
    FakeLiveListenServer::waitFor([] { return false; }, 200);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(again->segments.isEmpty());
}

TEST_F(DeepgramBackendTest, AStreamAskedForAfterFinishHasAlreadyEnded) {
    // The server ignores CloseStream, so the first stream stays open through the 30 s grace.
    server.setOnCloseStream(FakeLiveListenServer::OnCloseStream::ignore);
    auto backend = makeBackend(relayConfig(), options(30s));
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    backend->finish(); // closing, the grace still running
    auto second = startConsuming(backend->stream());
    // The new stream ends within 1 s even though the backend is still closing its sockets.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return second->ended; }, 1000));
    EXPECT_FALSE(consumed->ended);
    // Asking for a stream after finish opens no new socket.
    EXPECT_EQ(server.connectionCount(), 2);
}

// A service that fails for longer than the back-off is tried again at the longest wait for as
// long as the call lasts, and both speakers are transcribed again once it is back.
TEST_F(DeepgramBackendTest, AFailingServiceIsRetriedAtTheLongestWaitUntilItComesBack) {
    struct Case {
        const char* name;
        std::function<void(FakeLiveListenServer&)> fail;
    };
    const Case cases[] = {
        {"handshake refused with 503",
         [](FakeLiveListenServer& service) {
             // Each case fails the service in a different way: a 503 refusal, a close right after
             // opening, an upgrade never answered, or the service going away.
             service.setHandshake(FakeLiveListenServer::Handshake::reject);
             service.setRejectStatus(503, R"({"err_code":"UNAVAILABLE"})");
         }},
        {"closed right after opening",
         [](FakeLiveListenServer& service) {
             service.setHandshake(FakeLiveListenServer::Handshake::closeAtOnce);
         }},
        {"handshake never answered",
         [](FakeLiveListenServer& service) { service.setHandshake(FakeLiveListenServer::Handshake::stall); }},
        {"service gone", [](FakeLiveListenServer& service) { service.goAway(); }},
    };
    // The first nine reconnect lines for each speaker. The wait doubles from 0.01 s to 0.04 s and
    // then stays there while the attempt number keeps rising.
    QStringList expectedLines = {
        "reconnect tra 0.01s (tentativo 1)", "reconnect tra 0.02s (tentativo 2)",
        "reconnect tra 0.04s (tentativo 3)", "reconnect tra 0.04s (tentativo 4)",
        "reconnect tra 0.04s (tentativo 5)", "reconnect tra 0.04s (tentativo 6)",
        "reconnect tra 0.04s (tentativo 7)", "reconnect tra 0.04s (tentativo 8)",
        "reconnect tra 0.04s (tentativo 9)",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service per case, so its connection indexes and counts start from zero.
        FakeLiveListenServer service;
        ASSERT_TRUE(service.listen());
        c.fail(service);
        // A fresh log, made before options() captures it, so line counts cover this case only.
        log = std::make_shared<LogLines>();
        tokenCalls->store(0);
        DeepgramBackendOptions backendOptions = options(30s);
        // The stalled case gives up after 100 ms and moves on to the next attempt.
        backendOptions.handshakeTimeout = 100ms;
        auto backend = makeBackend(
            DeepgramClientConfig::proxy(
                service.httpBase(), [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); }),
            backendOptions);
        auto events = startTaking(backend->stream());

        const auto pastTheBackOff = [&](const char* speaker) {
            // True once the speaker has at least the nine expected reconnect lines.
            return log->reconnects(QString::fromLatin1(speaker)).size() >= expectedLines.size();
        };
        ASSERT_TRUE(FakeLiveListenServer::waitFor(
            [&] { return pastTheBackOff("me") && pastTheBackOff("remote"); }, 15000));
        EXPECT_EQ(log->reconnects(QStringLiteral("me")).mid(0, expectedLines.size()), expectedLines);
        EXPECT_EQ(log->reconnects(QStringLiteral("remote")).mid(0, expectedLines.size()), expectedLines);
        // At least 18 token calls: each speaker's nine attempts each ask for a token.
        EXPECT_GE(tokenCalls->load(), 2 * int(expectedLines.size())); // every attempt asks afresh

        // The service is back: both speakers connect again and their results arrive.
        service.setHandshake(FakeLiveListenServer::Handshake::accept);
        ASSERT_TRUE(service.comeBack());
        // Both speakers must reach open on their own, through the reconnect loop still running at
        // 0.04 s.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
            return events->lastStatus(Speaker::me) == LinkStatus::open &&
                   events->lastStatus(Speaker::remote) == LinkStatus::open;
        }));
        for (int index = 0; index < service.connectionCount(); ++index)
            service.sendResult(index, QStringLiteral("di nuovo"), 1.0, true);
        // Exactly two segments are waited for, and they must come from different speakers.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->segments().size() == 2; }));
        EXPECT_NE(events->segments()[0].speaker, events->segments()[1].speaker);
        // The service failing never ends the stream; only finish does.
        EXPECT_FALSE(events->ended);
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->ended; }, 10000));
    }
}

// A refusal that retrying cannot mend ends the speaker's attempts at once and is told, with what
// the user must know, on the stream.
TEST_F(DeepgramBackendTest, RefusalsThatRetryingCannotMendEndTheSpeakersAttempts) {
    const QString quotaBody =
        QStringLiteral(R"({"error":"quota_exceeded","kind":"transcription","used":3600,"limit":3600})");
    const QString monthlyLimit = QStringLiteral(
        "Hai raggiunto il limite mensile di trascrizione del piano gratuito. Passa a Pro per continuare.");
    const QString keyRefused = QStringLiteral(
        "Trascrizione ferma: Deepgram ha rifiutato la chiave API. Controllala in Impostazioni.");
    const QString accessRefused = QStringLiteral(
        "Trascrizione ferma: il server Nolari non ha accettato il tuo accesso. Accedi di nuovo.");
    const QString creditUsedUp =
        QStringLiteral("Trascrizione ferma: il credito del tuo account Deepgram è esaurito.");
    struct Case {
        const char* name;
        bool viaRelay;
        int upgradeStatus; // 0: the upgrade is accepted and the service closes the open socket
        QByteArray body;
        QString reason;
    };
    // The same HTTP status leads to different messages via the relay and with the user's own key.
    // A 1008 close with the quota body after a successful upgrade counts like a 402 from the
    // relay.
    const QList<Case> cases = {
        {"relay refuses the account", true, 401, R"({"error":"unauthorized"})", accessRefused},
        {"relay forbids the account", true, 403, R"({"error":"forbidden"})", accessRefused},
        {"relay at the monthly limit", true, 402, quotaBody.toUtf8(), monthlyLimit},
        {"relay closes at the monthly limit", true, 0, {}, monthlyLimit},
        {"own key refused", false, 401, R"({"err_code":"INVALID_AUTH"})", keyRefused},
        {"own key forbidden", false, 403, R"({"err_code":"INSUFFICIENT_PERMISSIONS"})", keyRefused},
        {"own credit used up", false, 402, R"({"err_code":"ASR_PAYMENT_REQUIRED"})", creditUsedUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveListenServer service;
        ASSERT_TRUE(service.listen());
        if (c.upgradeStatus != 0) {
            service.setHandshake(FakeLiveListenServer::Handshake::reject);
            service.setRejectStatus(c.upgradeStatus, c.body);
        }
        log = std::make_shared<LogLines>();
        DeepgramClientConfig config =
            c.viaRelay ? DeepgramClientConfig::proxy(
                             service.httpBase(),
                             [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); })
                       : DeepgramClientConfig::directKey(QStringLiteral("chiave"));
        // The own-key config is pointed at this case's service instead of the real address.
        if (!c.viaRelay)
            config.base = service.url();
        auto backend = makeBackend(config, options(30s));
        auto events = startTaking(backend->stream());
        if (c.upgradeStatus == 0) {
            ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return service.openConnectionCount() == 2; }));
            // Both open sockets are closed with policy code 1008 and the full quota JSON as the
            // close reason.
            service.close(0, 1008, quotaBody);
            service.close(1, 1008, quotaBody);
        }

        // Both speakers' latest change must be refused before the reason is checked.
        ASSERT_TRUE(FakeLiveListenServer::waitFor(
            [&] { return events->refused(Speaker::me) && events->refused(Speaker::remote); }));
        for (Speaker speaker : {Speaker::me, Speaker::remote})
            EXPECT_EQ(events->links(speaker).last().reason, c.reason);
        // The refusal was decided instead of a reconnect: none was scheduled, none was made.
        EXPECT_EQ(log->count(QStringLiteral("reconnect tra")), 0);
        // Exactly the two first sockets: a refusal is not retried.
        EXPECT_EQ(service.connectionCount(), 2);
        // A refusal leaves the stream running; the test still has to finish it.
        EXPECT_FALSE(events->ended);
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->ended; }, 1000));
    }
}

// The relay refuses a socket because the account already has as many open as it may (left on a
// relay that went away, say) and tells when a place lapses: the user is told, and the socket is
// tried again after that time instead of the back-off's wait. Any other 429 is a failure like any
// other.
TEST_F(DeepgramBackendTest, TheRelaysSocketLimitIsToldAndTriedAgainAfterTheTimeItGives) {
    const QString limitReached = QStringLiteral(
        "Trascrizione in pausa: il tuo account ha già il massimo di trascrizioni aperte (forse su un altro "
        "computer). Riprende da sola appena se ne libera una.");
    struct Case {
        const char* name;
        bool viaRelay;
        QByteArray reason; // the status line's reason phrase
        std::chrono::milliseconds wait;
        QString told;
    };
    // Retry-After: 37 in the reason phrase gives a 37 s wait, and 86400 is capped at 300 s. A
    // plain 429 gets the policy's first 0.01 s, and the own-key case ignores the phrase.
    const QList<Case> cases = {
        {"relay tells the time", true, "Too Many Sockets; Retry-After: 37", 37s, limitReached},
        {"relay asks for a day", true, "Too Many Sockets; Retry-After: 86400", 300s, limitReached},
        {"relay without the time", true, "Too Many Requests", 10ms, {}},
        {"own key, the same words", false, "Too Many Sockets; Retry-After: 37", 10ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveListenServer service;
        ASSERT_TRUE(service.listen());
        service.setHandshake(FakeLiveListenServer::Handshake::reject);
        // The Retry-After header of 37 is sent in every case, yet the plain "Too Many Requests"
        // case waits 10 ms. The wait comes from the reason phrase, not the header.
        service.setRejectStatus(429, R"({"error":"too_many_sockets"})", {{"Retry-After", "37"}}, c.reason);
        log = std::make_shared<LogLines>();
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
        DeepgramBackendOptions backendOptions = options(30s);
        // Each wait and its callback are recorded instead of being timed, so the test decides when
        // the reconnect happens.
        backendOptions.schedule = [&scheduled](std::chrono::milliseconds wait, std::function<void()> due) {
            scheduled.emplace_back(wait, std::move(due));
        };
        DeepgramClientConfig config =
            c.viaRelay ? DeepgramClientConfig::proxy(
                             service.httpBase(),
                             [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); })
                       : DeepgramClientConfig::directKey(QStringLiteral("chiave"));
        if (!c.viaRelay)
            config.base = service.url();
        auto backend = makeBackend(config, backendOptions);
        auto events = startTaking(backend->stream());

        // One scheduled wait per speaker after the first refusal.
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return scheduled.size() == 2; }));
        for (const auto& [wait, due] : scheduled)
            EXPECT_EQ(wait, c.wait);
        for (Speaker speaker : {Speaker::me, Speaker::remote}) {
            // A speaker starts connecting, without a reason; only a change is told.
            const QList<LinkChange> links = events->links(speaker);
            // With no change told, the speaker is taken as connecting with no reason, the state it
            // starts in.
            const LinkChange last =
                links.isEmpty() ? LinkChange{speaker, LinkStatus::connecting, {}} : links.last();
            EXPECT_EQ(last.status, LinkStatus::connecting);
            // The relay's limit carries the user-facing message. Any other 429 carries no reason.
            EXPECT_EQ(last.reason.toStdString(), c.told.toStdString());
        }
        // Nothing more connects until the recorded callbacks run.
        EXPECT_EQ(service.connectionCount(), 2); // nothing more until the wait is over

        // A place is free when the wait is over: both sockets open, and what was told is gone.
        service.setHandshake(FakeLiveListenServer::Handshake::accept);
        for (const auto& [wait, due] : scheduled)
            due();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
            return events->lastStatus(Speaker::me) == LinkStatus::open &&
                   events->lastStatus(Speaker::remote) == LinkStatus::open;
        }));
        // Four connections: the two refused ones and the two reopened ones.
        EXPECT_EQ(service.connectionCount(), 4);
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->ended; }, 5000));
    }
}

// A policy close that is not the quota refusal, and any other close, is a drop like any other.
TEST_F(DeepgramBackendTest, APolicyCloseWithoutTheQuotaRefusalIsReconnected) {
    auto backend = makeBackend(relayConfig(), options());
    auto events = startTaking(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    // Code 1008 with an unrelated reason is an ordinary drop.
    server.close(0, 1008, QStringLiteral("DATA-0000"));
    // A quota JSON cut off before its end is not the full quota body, so it is also an ordinary
    // drop.
    server.close(1, 1008, QStringLiteral(R"({"error":"quota_exceeded","kind":)"));
    // Both speakers reconnect, giving connections 2 and 3.
    ASSERT_TRUE(server.waitForConnections(4));
    ASSERT_TRUE(waitForOpen(2));
    EXPECT_FALSE(events->refused(Speaker::me));
    EXPECT_FALSE(events->refused(Speaker::remote));
}

// Each speaker's connection changes come in order with that speaker's results, so a consumer
// knows that an interim result before a drop will never become final.
TEST_F(DeepgramBackendTest, ConnectionChangesArriveInOrderWithTheResults) {
    auto backend = makeBackend(relayConfig(), options());
    auto events = startTaking(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] {
        return events->lastStatus(Speaker::me) == LinkStatus::open &&
               events->lastStatus(Speaker::remote) == LinkStatus::open;
    }));
    // An interim result on connection 0, which is then dropped before it can become final.
    server.sendResult(0, QStringLiteral("stavo dicendo"), 2.0, false);
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->segments().size() == 1; }));
    // An abrupt drop, with no close handshake from the server.
    server.dropConnection(0);
    ASSERT_TRUE(server.waitForConnections(3));
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.connection(2).open; }));
    // The reopened socket of the same speaker delivers a final result.
    server.sendResult(2, QStringLiteral("dicevo"), 0.5, true);
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->segments().size() == 2; }));

    const Speaker dropped = events->segments()[0].speaker;
    QStringList order;
    for (const LiveEvent& item : events->items) {
        if (const auto* segment = std::get_if<LiveSegment>(&item))
            order.append(segment->text);
        else if (const auto* change = std::get_if<LinkChange>(&item); change->speaker == dropped)
            order.append(change->status == LinkStatus::open ? QStringLiteral("open")
                                                            : QStringLiteral("down"));
    }
    // For the dropped speaker the events interleave as open, the interim, a non-open change, open
    // again, then the final. "down" stands for any status other than open.
    EXPECT_EQ(order, (QStringList{"open", "stavo dicendo", "down", "open", "dicevo"}));
    // The other speaker saw only its own first open.
    EXPECT_EQ(events->links(dropped == Speaker::me ? Speaker::remote : Speaker::me).size(), 1);
}

// Qt would take messages of up to about 2 GB from the service. Above 1 MB the socket is closed
// and opened again like after any drop, and nothing of the message reaches the stream.
TEST_F(DeepgramBackendTest, AMessageOrFrameAboveOneMegabyteEndsTheSocketWhichIsReopened) {
    // 1 MiB, the largest message the backend accepts.
    constexpr qsizetype kLimit = 1 << 20;
    // Measures the size of a result with empty text and pads the text with 'a', one byte each in
    // JSON and UTF-8, so the message is exactly the requested size.
    const auto resultOfSize = [](qsizetype bytes) {
        const qsizetype overhead = FakeLiveListenServer::resultMessage(QString(), 1.0, true).size();
        QByteArray message = FakeLiveListenServer::resultMessage(QString(bytes - overhead, u'a'), 1.0, true);
        EXPECT_EQ(message.size(), bytes);
        return message;
    };
    struct Case {
        const char* name;
        qsizetype bytes;
        quint64 frameSize;
    };
    // The first case is 1 MiB + 1 in a single 4 MiB frame. The second is 1.5 MiB in 512 KiB
    // frames, each below the limit, which shows the limit applies to the whole message.
    const Case cases[] = {
        {"one frame just above the limit", kLimit + 1, 4 * kLimit},
        {"a message above the limit in frames below it", kLimit + kLimit / 2, kLimit / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLiveListenServer service;
        ASSERT_TRUE(service.listen());
        auto backend = makeBackend(
            DeepgramClientConfig::proxy(
                service.httpBase(), [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); }),
            options());
        auto events = startTaking(backend->stream());
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return service.openConnectionCount() == 2; }));

        // A message of exactly the limit, in one frame, is a result like any other.
        ASSERT_TRUE(service.sendTextInFrames(1, resultOfSize(kLimit), 4 * kLimit));
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->segments().size() == 1; }));

        // The oversize message on connection 0 makes the client close it and reopen it as
        // connection 2.
        ASSERT_TRUE(service.sendTextInFrames(0, resultOfSize(c.bytes), c.frameSize));
        ASSERT_TRUE(service.waitForConnections(3));
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return service.connection(2).open; }));
        service.sendResult(2, QStringLiteral("dopo"), 1.0, true);
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->segments().size() == 2; }));
        // The second segment is the one from the reopened socket, so nothing of the oversize
        // message reached the stream.
        EXPECT_EQ(events->segments()[1].text, QStringLiteral("dopo"));
        // The client closed with 1009, the WebSocket code for a message too big.
        EXPECT_EQ(service.connection(0).clientCloseCode, std::optional<int>(1009));
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return events->ended; }, 10000));
    }
}

// The service refuses the upgrade but keeps the HTTP connection open, as HTTP/1.1 allows: the
// refusal ends the attempt at once, not when the handshake time runs out.
TEST_F(DeepgramBackendTest, ARefusedUpgradeEndsTheAttemptAtOnceEvenOnAConnectionKeptOpen) {
    for (int status : {401, 402, 429, 503}) {
        SCOPED_TRACE(status);
        FakeLiveListenServer refusing;
        ASSERT_TRUE(refusing.listen());
        // The server refuses the upgrade with the given status but leaves the TCP connection open.
        refusing.setHandshake(FakeLiveListenServer::Handshake::rejectAndKeepOpen);
        refusing.setRejectStatus(status);
        log = std::make_shared<LogLines>();
        auto backend = makeBackend(
            DeepgramClientConfig::proxy(
                refusing.httpBase(), [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); }),
            options(30s), ReconnectPolicy{0.01, 2, 0.04, 1}); // the product's 60 s handshake time
        auto consumed = startConsuming(backend->stream());
        ASSERT_TRUE(FakeLiveListenServer::waitFor(
            [&] {
                // Seeing both speakers' attempts closed within 5 s shows the refusal itself ended
                // each attempt, not the handshake time.
                return log->count(QStringLiteral("receive closed on me")) >= 1 &&
                       log->count(QStringLiteral("receive closed on remote")) >= 1;
            },
            5000));
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 1000));
    }
}

// A redirect would take the credential to another address: it is a refusal like any other.
TEST_F(DeepgramBackendTest, ARedirectIsNotFollowed) {
    FakeLiveListenServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        FakeLiveListenServer redirecting;
        ASSERT_TRUE(redirecting.listen());
        redirecting.setHandshake(FakeLiveListenServer::Handshake::reject);
        // Each redirect points at a second server that must never be contacted.
        redirecting.setRejectStatus(status, {}, {{"Location", elsewhere.url().toEncoded()}});
        log = std::make_shared<LogLines>();
        auto backend =
            makeBackend(DeepgramClientConfig::proxy(
                            redirecting.httpBase(),
                            [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); }),
                        options(30s), ReconnectPolicy{0.01, 2, 0.04, 1});
        auto consumed = startConsuming(backend->stream());
        // Four closed attempts in all, across both speakers, show the backend keeps treating the
        // redirect as a failure.
        ASSERT_TRUE(FakeLiveListenServer::waitFor(
            [&] { return log->count(QStringLiteral("receive closed on")) >= 4; }, 5000));
        // Every attempt went to the redirecting server.
        EXPECT_GE(redirecting.connectionCount(), 4);
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 1000));
    }
    // Checked after all four statuses: the Location target got no connection.
    EXPECT_EQ(elsewhere.connectionCount(), 0);
}

TEST_F(DeepgramBackendTest, OnlyAParsedResultResetsTheAttemptCount) {
    // Audio flows all the time, as from a capture; the first frame on a connection tells the
    // server whose socket it is. Every connection is closed at once, except that the third of
    // `me` first delivers a result and the third of `remote` first delivers Metadata.
    int meConnections = 0;
    int remoteConnections = 0;
    // Only the first binary frame of each connection triggers the handler. Later frames of the
    // same connection are ignored.
    std::set<int> seen;
    QObject::connect(&server, &FakeLiveListenServer::binaryReceived, &server,
                     [&](int index, const QByteArray& data) {
                         if (!seen.insert(index).second)
                             return;
                         // The third connection of me delivers a parsed result before the close.
                         if (data == "M" && ++meConnections == 3)
                             server.sendResult(index, QStringLiteral("ciao"), 0.5, true);
                         // The third connection of remote sends only Metadata, which parses to no
                         // segment.
                         if (data == "R" && ++remoteConnections == 3)
                             server.sendMetadata(index);
                         // Every connection is closed with 1011 right after its first frame, so
                         // each speaker keeps reconnecting.
                         server.close(index, 1011);
                     });
    auto backend = makeBackend(relayConfig(), options());
    auto consumed = startConsuming(backend->stream());
    QTimer capture;
    QObject::connect(&capture, &QTimer::timeout, [&] {
        backend->send(QByteArrayLiteral("M"), Speaker::me);
        backend->send(QByteArrayLiteral("R"), Speaker::remote);
    });
    // One-byte frames every 2 ms, so each new connection soon receives its first frame and is
    // recognised.
    capture.start(2);

    ASSERT_TRUE(FakeLiveListenServer::waitFor(
        [&] {
            // At least nine lines for me and seven for remote, enough to see the reset or its
            // absence.
            return log->reconnects(QStringLiteral("me")).size() >= 9 &&
                   log->reconnects(QStringLiteral("remote")).size() >= 7;
        },
        15000));
    capture.stop();

    const QStringList meLines = log->reconnects(QStringLiteral("me"));
    // me fails twice (attempts 1 and 2). Its third connection's result resets the count, so its
    // failure is attempt 1 again, followed by 2 to 7.
    const int meAttempts[] = {1, 2, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(meLines[i].endsWith(QStringLiteral("(tentativo %1)").arg(meAttempts[i])))
            << meLines[i].toStdString();
    const QStringList remoteLines = log->reconnects(QStringLiteral("remote"));
    // remote's Metadata does not reset the count, so its attempts run 1 to 7 without a break.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(remoteLines[i].endsWith(QStringLiteral("(tentativo %1)").arg(i + 1)))
            << remoteLines[i].toStdString();
    // The only segment is me's "ciao". The Metadata produced none.
    ASSERT_EQ(consumed->segments.size(), 1);
    EXPECT_EQ(consumed->segments.front().speaker, Speaker::me);
    EXPECT_EQ(consumed->segments.front().text, QStringLiteral("ciao"));
}

TEST_F(DeepgramBackendTest, StartTimesStayOnOneTimelinePerSpeakerAcrossAReconnect) {
    // The backend's clock starts at 1000 ms when the sockets first open.
    auto clock = std::make_shared<std::atomic<qint64>>(1000);
    DeepgramBackendOptions backendOptions = options();
    backendOptions.monotonicMs = [clock] { return clock->load(); };
    auto backend = makeBackend(relayConfig(), backendOptions);
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    const std::map<int, Speaker> speakers = identifySpeakers(consumed, {0, 1});
    ASSERT_EQ(speakers.size(), 2u);
    const int meIndex = speakers.at(0) == Speaker::me ? 0 : 1;
    const int remoteIndex = 1 - meIndex;

    // 4.0 s on me's first socket gives 4000 and 2.0 s on remote's gives 2000: both count from
    // their socket's opening.
    server.sendResult(meIndex, QStringLiteral("prima"), 4.0, true);
    server.sendResult(remoteIndex, QStringLiteral("altra"), 2.0, true);
    // Four segments: two identifying results and these two.
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->segments.size() == 4; }));

    // Five seconds after the first opening the socket of `me` fails and reopens.
    clock->store(6000);
    server.close(meIndex, 1011);
    ASSERT_TRUE(server.waitForConnections(3));
    ASSERT_TRUE(waitForOpen(2));
    // The reopened socket opened at clock 6000, 5000 ms after the first at 1000, so 0.5 s on it
    // must give 5000 + 500 = 5500.
    server.sendResult(2, QStringLiteral("dopo"), 0.5, true);
    // remote's socket never reopened, so its 3.0 s stays 3000.
    server.sendResult(remoteIndex, QStringLiteral("ancora"), 3.0, true);
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->segments.size() == 6; }));

    std::map<QString, std::pair<Speaker, qint64>> byText;
    for (const LiveSegment& segment : consumed->segments)
        byText[segment.text] = {segment.speaker, segment.startMs};
    EXPECT_EQ(byText[QStringLiteral("prima")], std::make_pair(Speaker::me, qint64(4000)));
    EXPECT_EQ(byText[QStringLiteral("dopo")], std::make_pair(Speaker::me, qint64(5500)));
    EXPECT_EQ(byText[QStringLiteral("altra")], std::make_pair(Speaker::remote, qint64(2000)));
    EXPECT_EQ(byText[QStringLiteral("ancora")], std::make_pair(Speaker::remote, qint64(3000)));
}

// Both speakers' times count from the start of the recording (when their audio began), so that
// the two interleave in the order they were spoken, also when one speaker's socket opens late and
// its audio meanwhile is lost. The service counts a result's start from the first audio its socket
// carried: audio kept while a handshake was under way counts from when it was given.
TEST_F(DeepgramBackendTest, BothSpeakersTimesCountFromTheStartOfTheCallWhenASocketOpensLate) {
    // Members are destroyed in reverse order, so the backend goes before the service it is
    // connected to.
    struct World {
        FakeLiveListenServer service;
        std::shared_ptr<std::atomic<qint64>> clock = std::make_shared<std::atomic<qint64>>(1000);
        // Callbacks for waits of 1 s or more, held until a case runs them.
        std::vector<std::function<void()>> scheduled;
        std::unique_ptr<DeepgramTranscriptionBackend> backend;
        std::shared_ptr<Consumed> consumed;

        // The speaker whose audio a connection carries ("M" is the user's, "R" the other party's).
        Speaker speakerOf(int index) const {
            const QList<QByteArray> audio = service.connection(index).binaryPayloads();
            // A connection whose first payload is "M" carries me. Anything else, no audio
            // included, counts as remote.
            return !audio.isEmpty() && audio.first() == "M" ? Speaker::me : Speaker::remote;
        }
        void sendBoth(qint64 at) {
            // The clock is set before sending, so the backend records that time for this audio.
            clock->store(at);
            backend->send(QByteArrayLiteral("M"), Speaker::me);
            backend->send(QByteArrayLiteral("R"), Speaker::remote);
        }
        bool carriesAudio(int index) {
            return FakeLiveListenServer::waitFor([&] {
                // The connection must exist and have received at least one audio frame.
                return service.connectionCount() > index && service.connection(index).binaryFrames > 0;
            });
        }
    };
    struct Case {
        const char* name;
        std::function<void(World&)> before; // the service's behaviour when the call starts (at 1000)
        // Plays the call; gives the connection of each result (early, late) and the speaker of
        // the late one.
        std::function<std::pair<int, int>(World&)> play;
        qint64 early; // start of the result "presto" (1.0 s into its socket's audio)
        qint64 late;  // start of the result "tardi" (0.5 s into its socket's audio)
    };
    // First case: audio begins at 1000 and the late speaker's first carried audio is at 104000, so
    // 0.5 s gives 103000 + 500 = 103500. Second: audio begins at 3000 and kept audio counts from
    // 3000, giving 1000 and 500. Third: the kept audio at 6500 gives 5500 + 500 = 6000.
    const QList<Case> cases = {
        {"a wait for a place at the relay, the audio meanwhile lost",
         [](World& w) {
             w.service.setHandshake(FakeLiveListenServer::Handshake::reject);
             w.service.setRejectStatus(429, R"({"error":"too_many_sockets"})", {},
                                       "Too Many Sockets; Retry-After: 37");
         },
         [](World& w) {
             EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return w.scheduled.size() == 2; }));
             w.service.setHandshake(FakeLiveListenServer::Handshake::accept);
             // Connections 0 and 1 were refused, so this reconnect opens connection 2 for one
             // speaker.
             w.scheduled[0](); // a place at once for one speaker
             EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return w.service.openConnectionCount() == 1; }));
             // The speaker still waiting has no socket, so its audio at 1000 is lost.
             w.sendBoth(1000);
             EXPECT_TRUE(w.carriesAudio(2));
             // 103 s later a place is free for the other one.
             w.clock->store(104000);
             w.scheduled[1]();
             EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return w.service.openConnectionCount() == 2; }));
             // The late speaker's first audio on its new socket, connection 3, is at 104000.
             w.sendBoth(104000);
             EXPECT_TRUE(w.carriesAudio(3));
             return std::pair{2, 3};
         },
         1000, 103500},
        {"a slow first handshake, the audio meanwhile kept",
         [](World& w) { w.service.setHandshake(FakeLiveListenServer::Handshake::stall); },
         [](World& w) {
             EXPECT_TRUE(w.service.waitForConnections(2));
             EXPECT_TRUE(w.service.acceptStalled(0));
             EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return w.service.openConnectionCount() == 1; }));
             // Audio is given at 3000 while connection 1's handshake is still stalled, so that
             // speaker's chunk is kept aside.
             w.sendBoth(3000); // the capture starts
             EXPECT_TRUE(w.carriesAudio(0));
             // The second handshake completes at 9000, yet its kept audio still counts from 3000.
             w.clock->store(9000);
             EXPECT_TRUE(w.service.acceptStalled(1));
             EXPECT_TRUE(w.carriesAudio(1));
             return std::pair{0, 1};
         },
         1000, 500},
        {"a reopened socket whose handshake is slow, the audio meanwhile kept", [](World&) {},
         [](World& w) {
             EXPECT_TRUE(FakeLiveListenServer::waitFor([&] { return w.service.openConnectionCount() == 2; }));
             w.sendBoth(1000);
             EXPECT_TRUE(w.carriesAudio(0));
             EXPECT_TRUE(w.carriesAudio(1));
             w.service.setHandshake(FakeLiveListenServer::Handshake::stall);
             w.clock->store(6000);
             // Connection 1 is closed at 6000 and its reopening stalls, so audio given at 6500 is
             // kept aside until connection 2 is accepted at 9000.
             EXPECT_TRUE(w.service.close(1, 1011));
             EXPECT_TRUE(w.service.waitForConnections(3));
             w.sendBoth(6500);
             w.clock->store(9000);
             EXPECT_TRUE(w.service.acceptStalled(2));
             EXPECT_TRUE(w.carriesAudio(2));
             return std::pair{0, 2};
         },
         1000, 6000},
    };
    // The number of recorded test results so far, used to tell whether play() added any failure.
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        ASSERT_TRUE(w.service.listen());
        c.before(w);
        DeepgramBackendOptions backendOptions = options();
        backendOptions.monotonicMs = [clock = w.clock] { return clock->load(); };
        backendOptions.schedule = [&w](std::chrono::milliseconds wait, std::function<void()> due) {
            // Waits of 1 s or more here are the relay's Retry-After, held for the case to run.
            // Shorter back-off waits run on a real timer.
            if (wait >= 1s)
                w.scheduled.push_back(std::move(due)); // the relay's wait: run by the test
            else
                QTimer::singleShot(wait, std::move(due));
        };
        w.backend = makeBackend(
            DeepgramClientConfig::proxy(
                w.service.httpBase(), [calls = tokenCalls] { return giveToken(QStringLiteral("t"), calls); }),
            backendOptions);
        w.consumed = startConsuming(w.backend->stream());
        const int failuresBefore = failures();
        const auto [early, late] = c.play(w);
        // After a failed expectation inside play(), the rest of the case is skipped rather than
        // adding failures that follow from it.
        if (failures() != failuresBefore)
            continue;
        // early and late must carry different speakers, so the two start times are on both
        // speakers' timelines.
        ASSERT_NE(w.speakerOf(early), w.speakerOf(late));
        w.service.sendResult(early, QStringLiteral("presto"), 1.0, true);
        w.service.sendResult(late, QStringLiteral("tardi"), 0.5, true);
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return w.consumed->segments.size() == 2; }));

        std::map<QString, LiveSegment> byText;
        for (const LiveSegment& segment : w.consumed->segments)
            byText[segment.text] = segment;
        EXPECT_EQ(byText[QStringLiteral("presto")].speaker, w.speakerOf(early));
        EXPECT_EQ(byText[QStringLiteral("presto")].startMs, c.early);
        EXPECT_EQ(byText[QStringLiteral("tardi")].speaker, w.speakerOf(late));
        EXPECT_EQ(byText[QStringLiteral("tardi")].startMs, c.late);
        w.backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return w.consumed->ended; }, 5000));
    }
}

TEST_F(DeepgramBackendTest, AnAuthorizationWithALineBreakOrNulNeverReachesTheWire) {
    // A CR LF pair that would add a header, a bare LF, and an embedded NUL. The NUL string's
    // length of 3 is given explicitly because the literal would otherwise end at the NUL.
    const QString tokens[] = {QStringLiteral("t\r\nX-Injected: 1"), QStringLiteral("t\nX"),
                              QString::fromUtf16(u"t\0x", 3)};
    for (const QString& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        log = std::make_shared<LogLines>();
        tokenCalls->store(0);
        // A zero-delay back-off keeps the attempts quick, so four rejections arrive soon.
        auto backend = makeBackend(relayConfig(token), options(), ReconnectPolicy{0.01, 2, 0.04, 1});
        auto consumed = startConsuming(backend->stream());
        ASSERT_TRUE(FakeLiveListenServer::waitFor(
            [&] { return log->count(QStringLiteral("autorizzazione non valida")) >= 4; }));
        // A fresh token is asked for on each attempt.
        EXPECT_GE(tokenCalls->load(), 4);
        // No attempt ever reached the server.
        EXPECT_EQ(server.connectionCount(), 0);
        backend->finish();
        ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 1000));
    }
}

TEST_F(DeepgramBackendTest, DestroyingTheBackendEndsTheStreamAndClosesItsSockets) {
    // The server ignores CloseStream, so the sockets close only because the client closes them.
    server.setOnCloseStream(FakeLiveListenServer::OnCloseStream::ignore);
    auto backend = makeBackend(relayConfig(), options());
    auto consumed = startConsuming(backend->stream());
    ASSERT_TRUE(waitForOpen(2));
    ASSERT_EQ(identifySpeakers(consumed, {0, 1}).size(), 2u); // both sockets open on the client side too
    // Destroys the backend while the consumer still waits on the stream it holds.
    backend.reset();
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return consumed->ended; }, 1000));
    ASSERT_TRUE(FakeLiveListenServer::waitFor([&] { return server.openConnectionCount() == 0; }));
    for (int index : {0, 1}) {
        // Even on destruction each socket gets CloseStream exactly once before the client closes
        // it with 1001.
        EXPECT_EQ(server.connection(index).texts(), QList<QByteArray>{kCloseStream});
        EXPECT_EQ(server.connection(index).clientCloseCode, std::optional<int>(1001));
    }
}

} // namespace

#include "DeepgramTranscriptionBackendTest.moc"
