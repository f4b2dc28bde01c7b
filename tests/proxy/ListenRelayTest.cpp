// GET /v1/deepgram/listen end to end: a WebSocket client (or the application's own live
// transcription backend), the proxy in process, a real PostgreSQL and the loopback fake of the
// live-listen service.
#include "ProxyHarness.h"
#include "TestCertificate.h"
#include "TestTokens.h"
#include "core/Transcription/DeepgramClientConfig.h"
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "core/Transcription/DeepgramURL.h"
#include "core/Transcription/LiveSegmentStream.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nolari::test {
namespace {

using Listen = FakeLiveListenServer;

// The application's query for one speaker, as its own URL builder makes it.
QString appQuery() {
    return DeepgramURL::make(QUrl(QStringLiteral("ws://x/v1/deepgram/listen")), 16000,
                             QStringLiteral("multi"),
                             {QStringLiteral("Nolari"), QStringLiteral("C++ & caffè")})
        .query(QUrl::FullyEncoded);
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A WebSocket client of the proxy that records what it receives and how it was closed.
class Client : public QObject {
public:
    Client() {
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            received.append({true, text.toUtf8()});
        });
        connect(&socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
            received.append({false, data});
        });
        connect(&socket, &QWebSocket::sslErrors, this, [this] { socket.ignoreSslErrors(); }); // self-signed
        connect(&socket, &QWebSocket::disconnected, this, [this] {
            closed = true;
            closeCode = int(socket.closeCode());
            closeReason = socket.closeReason();
        });
    }

    // Qt 6.4 leaks a string when an open QWebSocket is destroyed; an aborted one is not open.
    ~Client() override { socket.abort(); }

    bool open(const QUrl& url, const std::string& authorization) {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", QByteArray::fromStdString(authorization));
        socket.open(request);
        return Listen::waitFor(
                   [this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) &&
               !closed;
    }

    bool waitClosed(int timeoutMs = 5000) {
        return Listen::waitFor([this] { return closed; }, timeoutMs);
    }

    QWebSocket socket;
    QList<std::pair<bool, QByteArray>> received; // (text, payload)
    bool closed = false;
    int closeCode = 0;
    QString closeReason;
};

QCoro::Task<std::optional<QString>> giveToken(QString token) {
    co_return token;
}

class ListenRelayTest : public ::testing::Test {
protected:
    void SetUp() override { NOLARI_REQUIRE_POSTGRES(); }

    // Whether a socket to `url` opens within `timeoutMs`, trying again after each refusal; the
    // socket stays open in `client`.
    bool opensEventually(std::unique_ptr<Client>& client, const QUrl& url, int timeoutMs = 5000) {
        return Listen::waitFor(
            [&] {
                client = std::make_unique<Client>();
                return client->open(url, proxy->bearer());
            },
            timeoutMs);
    }

    void start(ProxyHarness::Adjust adjust = {}) {
        proxy = std::make_unique<ProxyHarness>(std::move(adjust));
    }

    std::unique_ptr<ProxyHarness> proxy;
};

TEST_F(ListenRelayTest, RelaysEveryFrameUnchangedBothWaysWithTheServersKeyAndOnlyTheAppsQuery) {
    start();
    Client client;
    ASSERT_TRUE(client.open(proxy->listenUrl(appQuery() + "&callback=http%3A%2F%2Fevil&redact=pci"),
                            proxy->bearer()));
    ASSERT_TRUE(proxy->listen.waitForConnections(1));
    const auto& upstream = proxy->listen.connection(0);
    EXPECT_EQ(upstream.path, QStringLiteral("/v1/listen"));
    EXPECT_EQ(upstream.rawQuery, appQuery().toUtf8());
    EXPECT_EQ(upstream.queryValues(QStringLiteral("keyterm")),
              QStringList({QStringLiteral("Nolari"), QStringLiteral("C++ & caffè")}));
    EXPECT_EQ(upstream.authorization, QByteArray("Token ") + kDeepgramKey);

    // Audio in, byte for byte and in order; sizes from one byte to a large chunk.
    const QList<QByteArray> audio = {randomBytes(1), randomBytes(3200), QByteArray(3200, '\0'),
                                     randomBytes(200000)};
    for (const auto& chunk : audio)
        client.socket.sendBinaryMessage(chunk);
    ASSERT_TRUE(Listen::waitFor([&] { return upstream.binaryFrames == audio.size(); }));
    EXPECT_EQ(upstream.binaryPayloads(), audio);

    // Results out, text as text and binary as binary.
    const auto result = Listen::resultMessage(QStringLiteral("buongiorno a tutti"), 1.25, true);
    const auto binary = randomBytes(64);
    proxy->listen.sendText(0, result);
    proxy->listen.sendBinary(0, binary);
    ASSERT_TRUE(Listen::waitFor([&] { return client.received.size() == 2; }));
    EXPECT_EQ(client.received[0], std::make_pair(true, result));
    EXPECT_EQ(client.received[1], std::make_pair(false, binary));

    // CloseStream goes on as it is; the service's last results and its close come back.
    const auto last = Listen::resultMessage(QStringLiteral("arrivederci"), 9.0, true);
    proxy->listen.replyOnCloseStream(0, last);
    client.socket.sendTextMessage(QString::fromLatin1(DeepgramTranscriptionBackend::closeStreamMessage));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(upstream.closeStreams, 1);
    EXPECT_EQ(upstream.texts(), QList<QByteArray>{DeepgramTranscriptionBackend::closeStreamMessage});
    ASSERT_EQ(client.received.size(), 4);
    EXPECT_EQ(client.received[2], std::make_pair(true, last));
    EXPECT_EQ(QJsonDocument::fromJson(client.received[3].second)["type"].toString(),
              QStringLiteral("Metadata"));
    EXPECT_EQ(client.closeCode, 1000);
}

// The service reads a zero-length binary message as the end of the audio: the relay never passes
// one on, and the socket goes on relaying.
TEST_F(ListenRelayTest, AnEmptyBinaryMessageIsNotPassedOnToTheService) {
    start();
    Client client;
    ASSERT_TRUE(client.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    ASSERT_TRUE(proxy->listen.waitForConnections(1));
    const auto& upstream = proxy->listen.connection(0);
    const QByteArray audio = randomBytes(3200);
    client.socket.sendBinaryMessage(QByteArray());
    client.socket.sendBinaryMessage(audio);
    client.socket.sendBinaryMessage(QByteArray());
    client.socket.sendTextMessage(QString::fromLatin1(DeepgramTranscriptionBackend::closeStreamMessage));
    ASSERT_TRUE(Listen::waitFor([&] { return upstream.closeStreams == 1; }));
    EXPECT_EQ(upstream.binaryPayloads(), QList<QByteArray>{audio});
    EXPECT_EQ(proxy->listen.emptyBinaryMessages(), 0);
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode, 1000);
}

TEST_F(ListenRelayTest, EachSideIsClosedWhenTheOtherCloses) {
    start();
    struct Case {
        const char* name;
        std::function<void(ProxyHarness&, Client&)> end;
        int clientCode;                  // what the client sees
        std::optional<int> upstreamCode; // what the service sees when the client closed first
    };
    const std::vector<Case> cases = {
        {"the client goes away",
         [](ProxyHarness&, Client& c) { c.socket.close(QWebSocketProtocol::CloseCodeGoingAway); }, 1001,
         1001},
        {"the service closes with an error",
         [](ProxyHarness& p, Client&) { p.listen.close(p.listen.connectionCount() - 1, 1011, "x"); }, 1011,
         std::nullopt},
        {"the service's connection drops",
         [](ProxyHarness& p, Client&) { p.listen.dropConnection(p.listen.connectionCount() - 1); }, 1001,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client;
        ASSERT_TRUE(client.open(proxy->listenUrl(appQuery()), proxy->bearer()));
        const int index = proxy->listen.connectionCount() - 1;
        ASSERT_TRUE(Listen::waitFor([&] { return proxy->listen.connection(index).open; }));
        c.end(*proxy, client);
        ASSERT_TRUE(client.waitClosed());
        ASSERT_TRUE(Listen::waitFor([&] { return !proxy->listen.connection(index).open; }));
        EXPECT_EQ(client.closeCode, c.clientCode);
        if (c.upstreamCode) {
            EXPECT_EQ(proxy->listen.connection(index).clientCloseCode, c.upstreamCode);
        }
    }
}

TEST_F(ListenRelayTest, RefusesBadTokensBeforeAnyServiceConnection) {
    start();
    for (const auto& [name, authorization] : refusedAuthorizations()) {
        SCOPED_TRACE(name);
        const auto answer = proxy->upgrade(authorization, appQuery());
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.body, R"({"error":"unauthorized"})");
    }
    EXPECT_EQ(proxy->listen.connectionCount(), 0);
}

TEST_F(ListenRelayTest, AUserWithoutTranscriptionTimeIsRefusedBeforeTheUpgrade) {
    start();
    proxy->seedUsage(0, 7200);
    const auto answer = proxy->upgrade(QByteArray::fromStdString(proxy->bearer()), appQuery());
    EXPECT_EQ(answer.status, 402);
    EXPECT_EQ(answer.body, R"({"error":"quota_exceeded","kind":"transcription","used":7200,"limit":7200})");
    EXPECT_EQ(proxy->listen.connectionCount(), 0);

    proxy->setTier("pro");
    Client client;
    EXPECT_TRUE(client.open(proxy->listenUrl(appQuery()), proxy->bearer()));
}

TEST_F(ListenRelayTest, AnOpenSocketIsClosedWhenItsUserCrossesTheLimit) {
    start([](proxy::ProxyConfig& config) { config.usageFlushInterval = std::chrono::seconds(1); });
    proxy->seedUsage(0, 7198);
    Client client;
    ASSERT_TRUE(client.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    ASSERT_TRUE(client.waitClosed(8000));
    EXPECT_EQ(client.closeCode, 1008);
    EXPECT_EQ(client.closeReason,
              R"({"error":"quota_exceeded","kind":"transcription","used":7200,"limit":7200})");
    ASSERT_TRUE(Listen::waitFor([&] { return !proxy->listen.connection(0).open; }));
    EXPECT_EQ(proxy->transcriptionSeconds(), 7200);
}

TEST_F(ListenRelayTest, TheTwoSocketsOfACallCountItsWallClockTimeOnceWhileTheyRun) {
    start([](proxy::ProxyConfig& config) { config.usageFlushInterval = std::chrono::seconds(1); });
    QElapsedTimer elapsed;
    elapsed.start();
    Client me;
    Client remote;
    ASSERT_TRUE(me.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    ASSERT_TRUE(remote.open(proxy->listenUrl(appQuery()), proxy->bearer()));

    // Counted while the sockets are open, not only at their end.
    ASSERT_TRUE(Listen::waitFor([&] { return proxy->transcriptionSeconds() >= 3; }, 8000));
    EXPECT_TRUE(me.socket.isValid() && remote.socket.isValid());

    // A stopping server closes its sockets and counts their last stretch.
    proxy->restart();
    ASSERT_TRUE(me.waitClosed() && remote.waitClosed());
    EXPECT_EQ(me.closeCode, 1001);
    const int seconds = proxy->transcriptionSeconds();
    const int wallClock = static_cast<int>(elapsed.elapsed() / 1000);
    EXPECT_GE(seconds, wallClock - 2);
    EXPECT_LE(seconds, wallClock + 1); // two sockets, counted once
}

// Sockets of one user on two instances: one stays open while the other instance's sockets open
// and close beside it, as a reconnecting client might. The time counted is the wall-clock time
// during which one of them was open, whatever order their steps reach the database in.
TEST_F(ListenRelayTest, SocketsOnTwoInstancesCountTheTimeAnyOfThemWasOpen) {
    start([](proxy::ProxyConfig& config) { config.usageFlushInterval = std::chrono::seconds(4); });
    auto& second = proxy->startAnotherInstance();
    QUrl secondUrl = proxy->listenUrl(appQuery());
    secondUrl.setPort(second.port());

    QElapsedTimer elapsed;
    Client longOne;
    ASSERT_TRUE(longOne.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    elapsed.start();
    while (elapsed.elapsed() < 9000) {
        Client brief;
        ASSERT_TRUE(brief.open(secondUrl, proxy->bearer()));
        Listen::waitFor([] { return false; }, 300);
        brief.socket.close();
        ASSERT_TRUE(brief.waitClosed());
        Listen::waitFor([] { return false; }, 200);
    }
    longOne.socket.close();
    ASSERT_TRUE(longOne.waitClosed());
    const int wallClock = static_cast<int>(elapsed.elapsed() / 1000);
    // The closing steps are written as the sockets end.
    Listen::waitFor([&] { return proxy->transcriptionSeconds() >= wallClock - 1; }, 3000);
    EXPECT_GE(proxy->transcriptionSeconds(), wallClock - 1);
    EXPECT_LE(proxy->transcriptionSeconds(), wallClock + 2);
}

// nolari-proxy as a process of its own, configured like the in-process server (same database,
// upstreams and limits), so that it can be killed.
class ProxyProcess {
public:
    explicit ProxyProcess(const proxy::ProxyConfig& config) {
        auto address = [](const proxy::UpstreamUrl& url, const char* scheme) {
            return std::string(scheme) + "://" + url.host + ":" + url.port + url.target;
        };
        const std::vector<std::string> settings = {
            "NOLARI_PROXY_LISTEN_ADDRESS=127.0.0.1",
            "NOLARI_PROXY_PORT=0",
            "NOLARI_PROXY_THREADS=2",
            "NOLARI_PROXY_DEEPGRAM_URL=" + address(config.listenUpstream, "ws"),
            "NOLARI_PROXY_DEEPGRAM_KEY=" + config.deepgramKey,
            "NOLARI_PROXY_ANTHROPIC_URL=" + address(config.messagesUpstream, "http"),
            "NOLARI_PROXY_ANTHROPIC_KEY=" + config.anthropicKey,
            "NOLARI_PROXY_JWT_SECRET=" + config.jwtSecret,
            "NOLARI_PROXY_DATABASE_URL=" + config.databaseUrl,
            "NOLARI_PROXY_MAX_SOCKETS_PER_USER=" + std::to_string(config.maxSocketsPerUser),
            "NOLARI_PROXY_USAGE_FLUSH_INTERVAL=" + std::to_string(config.usageFlushInterval.count()),
            "NOLARI_PROXY_SOCKET_LEASE_TIME=" + std::to_string(config.socketLeaseTime.count()),
        };
        std::vector<std::string> environment(settings);
        for (char** variable = environ; *variable; ++variable)
            if (std::string_view(*variable).rfind("NOLARI_PROXY_", 0) != 0)
                environment.emplace_back(*variable);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        m_log = m_directory.filePath(QStringLiteral("proxy.log")).toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        char binary[] = NOLARI_PROXY_BINARY;
        char* argv[] = {binary, nullptr};
        if (posix_spawn(&m_pid, binary, &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ProxyProcess() { kill(); }

    // The port it listens on, once it said so (0 when it did not within a few seconds).
    std::uint16_t waitForPort() {
        std::uint16_t port = 0;
        Listen::waitFor(
            [&] {
                std::ifstream in(m_log);
                std::stringstream text;
                text << in.rdbuf();
                const auto at = text.str().find("listening on port ");
                if (at != std::string::npos)
                    port = static_cast<std::uint16_t>(std::stoi(text.str().substr(at + 18)));
                return port != 0;
            },
            10000);
        return port;
    }

    void kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    QTemporaryDir m_directory;
    std::string m_log;
    pid_t m_pid = -1;
};

// One user's sockets on two instances count against one limit, kept in the database.
TEST_F(ListenRelayTest, TheSocketLimitHoldsAcrossInstances) {
    start([](proxy::ProxyConfig& config) { config.maxSocketsPerUser = 4; });
    const auto secondPort = proxy->startAnotherInstance().port();
    QUrl secondUrl = proxy->listenUrl(appQuery());
    secondUrl.setPort(secondPort);
    std::vector<std::unique_ptr<Client>> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<Client>());
        ASSERT_TRUE(open.back()->open(i % 2 ? secondUrl : proxy->listenUrl(appQuery()), proxy->bearer()));
    }
    const auto bearer = QByteArray::fromStdString(proxy->bearer());
    for (const auto port : {proxy->baseUrl().port(), int(secondPort)}) {
        SCOPED_TRACE(port);
        const auto fifth = proxy->upgrade(bearer, appQuery(), std::uint16_t(port));
        EXPECT_EQ(fifth.status, 429);
        EXPECT_EQ(fifth.body, R"({"error":"too_many_sockets"})");
    }
    // A socket that closes on one instance frees its place for the other.
    open.front()->socket.close();
    ASSERT_TRUE(open.front()->waitClosed());
    std::unique_ptr<Client> again;
    EXPECT_TRUE(opensEventually(again, secondUrl));
}

// A user whose places are all taken (sockets left on an instance that died, say) is told when the
// first of them lapses: Retry-After, and the same in the reason phrase, which is all that Qt's
// WebSocket client reports of a refused upgrade. The application waits that long, then connects.
TEST_F(ListenRelayTest, TheSocketLimitTellsWhenToTryAgainAndTheApplicationWaitsThatLong) {
    start([](proxy::ProxyConfig& config) { config.maxSocketsPerUser = 2; });
    const std::string user = kUserId;
    proxy->database.execute("insert into socket_leases values (gen_random_uuid(), '" + user +
                            "', clock_timestamp() + interval '37 seconds'), (gen_random_uuid(), '" + user +
                            "', clock_timestamp() + interval '50 seconds')");
    const auto refused = proxy->upgrade(QByteArray::fromStdString(proxy->bearer()), appQuery());
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, R"({"error":"too_many_sockets"})");
    const int retryAfter = refused.header("Retry-After").toInt();
    EXPECT_GE(retryAfter, 35);
    EXPECT_LE(retryAfter, 37);
    EXPECT_EQ(refused.reason, "Too Many Sockets; Retry-After: " + QByteArray::number(retryAfter));

    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    DeepgramBackendOptions options;
    options.schedule = [&scheduled](std::chrono::milliseconds wait, std::function<void()> due) {
        scheduled.emplace_back(wait, std::move(due));
    };
    const auto token = QString::fromStdString(userToken(kJwtSecret, kUserId));
    DeepgramTranscriptionBackend backend(
        DeepgramClientConfig::proxy(proxy->baseUrl(), [token] { return giveToken(token); }),
        QStringLiteral("multi"), {}, 16000, ReconnectPolicy{0.5, 2, 8, 6}, options);
    auto stream = backend.stream();
    ASSERT_TRUE(Listen::waitFor([&] { return scheduled.size() == 2; }));
    for (const auto& [wait, due] : scheduled) {
        EXPECT_GE(wait, std::chrono::seconds(35));
        EXPECT_LE(wait, std::chrono::seconds(37));
    }
    EXPECT_EQ(proxy->listen.connectionCount(), 0);

    proxy->database.execute("delete from socket_leases"); // the places lapse
    for (const auto& [wait, due] : scheduled)
        due();
    EXPECT_TRUE(Listen::waitFor([&] { return proxy->listen.openConnectionCount() == 2; }));
    backend.finish();
    EXPECT_TRUE(Listen::waitFor([&] { return stream->isFinished(); }));
}

// An instance killed with its sockets open cannot give their places back: they lapse on their own
// once no longer renewed.
TEST_F(ListenRelayTest, AKilledInstancesSocketPlacesFreeAgain) {
    start([](proxy::ProxyConfig& config) {
        config.maxSocketsPerUser = 2;
        config.usageFlushInterval = std::chrono::seconds(1);
        config.socketLeaseTime = std::chrono::seconds(3);
    });
    ProxyProcess killed(proxy->config);
    const auto port = killed.waitForPort();
    ASSERT_NE(port, 0);
    QUrl killedUrl = proxy->listenUrl(appQuery());
    killedUrl.setPort(port);
    Client first;
    Client second;
    ASSERT_TRUE(first.open(killedUrl, proxy->bearer()));
    ASSERT_TRUE(second.open(killedUrl, proxy->bearer()));
    const auto bearer = QByteArray::fromStdString(proxy->bearer());
    EXPECT_EQ(proxy->upgrade(bearer, appQuery()).status, 429);

    killed.kill();
    ASSERT_TRUE(first.waitClosed() && second.waitClosed());
    std::unique_ptr<Client> after;
    EXPECT_TRUE(opensEventually(after, proxy->listenUrl(appQuery()), 15000));
}

TEST_F(ListenRelayTest, SafetyLimitsEndSocketsThatOverstepThem) {
    start([](proxy::ProxyConfig& config) {
        config.maxSocketsPerUser = 2;
        config.maxFrameBytes = 64 * 1024;
        config.idleTimeout = std::chrono::seconds(1);
    });
    // A third socket of one user is refused; another user still gets one.
    Client first;
    Client second;
    ASSERT_TRUE(first.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    ASSERT_TRUE(second.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    EXPECT_EQ(proxy->upgrade(QByteArray::fromStdString(proxy->bearer()), appQuery()).status, 429);
    Client other;
    EXPECT_TRUE(
        other.open(proxy->listenUrl(appQuery()), proxy->bearer("a1b2c3d4-0000-4000-8000-0000000000b2")));

    // A frame over the limit ends its socket.
    first.socket.sendBinaryMessage(QByteArray(64 * 1024 + 1, 'x'));
    ASSERT_TRUE(first.waitClosed());
    EXPECT_EQ(first.closeCode, 1009);

    // A socket on which nothing moves ends after the idle time.
    ASSERT_TRUE(second.waitClosed(4000));
    EXPECT_EQ(second.closeCode, 1001);
    EXPECT_EQ(proxy->listen.connection(0).binaryFrames, 0); // the oversized frame never went on
}

// A client whose connection stays open but that reads nothing more: the relay's writes to it
// stall. Its socket must end (and free the user's slot) instead of waiting for ever.
TEST_F(ListenRelayTest, AClientThatStopsReadingLosesItsSocketAndItsSlot) {
    start([](proxy::ProxyConfig& config) {
        config.maxSocketsPerUser = 1;
        config.handshakeTimeout = std::chrono::seconds(1);
    });
    QTcpSocket stuck;
    stuck.connectToHost(QStringLiteral("127.0.0.1"), proxy->baseUrl().port());
    ASSERT_TRUE(Listen::waitFor([&] { return stuck.state() == QAbstractSocket::ConnectedState; }));
    stuck.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stuck.write("GET /v1/deepgram/listen?" + appQuery().toUtf8() +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                "Authorization: " +
                QByteArray::fromStdString(proxy->bearer()) + "\r\n\r\n");
    QByteArray head;
    ASSERT_TRUE(Listen::waitFor([&] {
        head += stuck.read(1); // byte by byte, so that nothing after the answer's head is taken
        return head.endsWith("\r\n\r\n");
    }));
    ASSERT_TRUE(head.startsWith("HTTP/1.1 101")) << head.constData();
    stuck.setReadBufferSize(1); // from here on the client takes nothing from its connection
    ASSERT_TRUE(Listen::waitFor([&] { return proxy->listen.openConnectionCount() == 1; }));

    // The service sends far more than the connections can buffer, then ends its socket.
    const QByteArray result = Listen::resultMessage(QString(100 * 1024, u'a'), 1.0, false);
    for (int i = 0; i < 60; ++i)
        proxy->listen.sendText(0, result);
    proxy->listen.close(0, 1000);

    EXPECT_TRUE(Listen::waitFor(
        [&] { return proxy->upgrade(QByteArray::fromStdString(proxy->bearer()), appQuery()).status == 101; },
        10000));
    stuck.abort();
}

TEST_F(ListenRelayTest, AServiceThatRefusesTheSocketIsABadGatewayAndCountsNothing) {
    start();
    proxy->listen.setHandshake(Listen::Handshake::reject);
    const auto answer = proxy->upgrade(QByteArray::fromStdString(proxy->bearer()), appQuery());
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(proxy->listen.connectionCount(), 1);
    EXPECT_EQ(proxy->transcriptionSeconds(), 0);
}

TEST_F(ListenRelayTest, TheProxyCanSpeakTlsItself) {
    QTemporaryDir directory;
    const auto [certificate, key] = writeSelfSignedCertificate(directory.path().toStdString());
    start([certificate, key](proxy::ProxyConfig& config) {
        config.tlsCertificateFile = certificate;
        config.tlsPrivateKeyFile = key;
    });
    ASSERT_EQ(proxy->baseUrl().scheme(), QStringLiteral("https"));
    EXPECT_EQ(proxy->send("GET", "/healthz").status, 200);

    Client client;
    ASSERT_TRUE(client.open(proxy->listenUrl(appQuery()), proxy->bearer()));
    client.socket.sendBinaryMessage("pcm");
    ASSERT_TRUE(Listen::waitFor([&] { return proxy->listen.connection(0).binaryFrames == 1; }));
    EXPECT_EQ(proxy->listen.connection(0).binaryPayloads(), QList<QByteArray>{"pcm"});
}

TEST_F(ListenRelayTest, TheApplicationsTranscriptionBackendWorksThroughTheProxy) {
    start();
    const auto token = QString::fromStdString(userToken(kJwtSecret, kUserId));
    DeepgramTranscriptionBackend backend(
        DeepgramClientConfig::proxy(proxy->baseUrl(), [token] { return giveToken(token); }),
        QStringLiteral("multi"), {QStringLiteral("Nolari")}, 16000, ReconnectPolicy{0.5, 2, 8, 6});
    auto stream = backend.stream();
    ASSERT_TRUE(Listen::waitFor([&] { return proxy->listen.openConnectionCount() == 2; }));
    backend.send(QByteArray(3200, '\x01'), Speaker::me);
    ASSERT_TRUE(Listen::waitFor([&] {
        return proxy->listen.connection(0).binaryFrames + proxy->listen.connection(1).binaryFrames == 1;
    }));
    const int meIndex = proxy->listen.connection(0).binaryFrames == 1 ? 0 : 1;
    proxy->listen.sendResult(meIndex, QStringLiteral("ciao"), 0.5, true);
    const auto segment = QCoro::waitFor(stream->next());
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->text, QStringLiteral("ciao"));
    EXPECT_EQ(segment->speaker, Speaker::me);
    EXPECT_TRUE(segment->isFinal);

    backend.finish();
    ASSERT_TRUE(Listen::waitFor([&] { return stream->isFinished(); }));
    EXPECT_EQ(proxy->listen.connection(0).closeStreams, 1);
    EXPECT_EQ(proxy->listen.connection(1).closeStreams, 1);
}

} // namespace
} // namespace nolari::test
