/*
 * Runs the proxy server in process against the loopback fakes and a test database, and gives tests
 * ways to reach it and to read or seed what it stores. The constructor fills `config` from the
 * fakes' URLs and the database connection, lets the caller's `Adjust` change it, then builds and
 * starts the server; `restart` and `startAnotherInstance` build new servers from that same config
 * with port 0. Requests go out either through Qt's network manager (`send`) or as raw bytes on a
 * TCP socket (`exchange`, with `upgrade` on top of it), and both wait with the event loop running.
 * Teardown stops each server on a helper thread while this thread keeps going.
 */
#include "ProxyHarness.h"

#include "TestTokens.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <pqxx/pqxx>
#include <thread>

namespace nolari::test {

// Each entry pairs a case name with the Authorization value to send; `std::nullopt` means the
// header is left out altogether.
std::vector<std::pair<std::string, std::optional<QByteArray>>> refusedAuthorizations() {
    const auto claims = userClaims(kUserId);
    const auto ec = generateEcKey();
    auto bearer = [](const std::string& token) {
        return QByteArray("Bearer ") + QByteArray::fromStdString(token);
    };
    // The "alg none" token is header and claims joined by dots with an empty signature part; "not
    // a user" is signed with the right secret but carries the role anon and no user id.
    return {
        {"no header", std::nullopt},
        {"another scheme", QByteArray("Token ") + QByteArray::fromStdString(userToken(kJwtSecret, kUserId))},
        {"malformed", QByteArray("Bearer not-a-token")},
        {"wrong signature", bearer(userToken("another-secret", kUserId))},
        {"expired", bearer(userToken(kJwtSecret, kUserId, -5))},
        {"alg none", bearer(base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(claims) + ".")},
        {"a key type the proxy does not have", bearer(signEs256(ec.get(), R"({"alg":"ES256"})", claims))},
        {"not a user",
         bearer(signHs256(kJwtSecret, R"({"alg":"HS256"})", R"({"exp":4102444800,"role":"anon"})"))},
    };
}

ProxyHarness::ProxyHarness(Adjust adjust) {
    // Both fakes must be listening before their URLs are read into the config below; if either
    // cannot, the harness throws before any server exists.
    if (!messages.listen() || !listen.listen())
        throw std::runtime_error("a fake upstream cannot listen");
    config.listenAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port; `baseUrl` asks the running server for the one it
    // got.
    config.port = 0;
    config.threads = 2;
    config.listenUpstream = *proxy::UpstreamUrl::parse(listen.url().toString().toStdString());
    config.messagesUpstream = *proxy::UpstreamUrl::parse(messages.messagesUrl().toString().toStdString());
    config.deepgramKey = kDeepgramKey;
    config.anthropicKey = kAnthropicKey;
    config.jwtSecret = kJwtSecret;
    config.databaseUrl = database.proxyConnection();
    config.handshakeTimeout = std::chrono::seconds(5);
    // `adjust` runs after the defaults, so its changes win, and before the server is built, since
    // the server takes the config at construction.
    if (adjust)
        adjust(config);
    m_server = std::make_unique<proxy::ProxyServer>(config);
    m_server->start();
}

namespace {

// Stops a server on another thread while this one goes on serving the fakes and clients (which
// live here and take part in closing its sockets).
void stopServing(std::unique_ptr<proxy::ProxyServer> server) {
    std::atomic<bool> stopped{false};
    // The server is destroyed on the stopper thread; it was moved in, so the caller's pointer is
    // already null.
    std::thread stopper([&] {
        server.reset();
        stopped = true;
    });
    // Waits up to 30 s for the flag while this thread goes on with its own work; `join` then waits
    // however long the reset still takes.
    FakeLiveListenServer::waitFor([&] { return stopped.load(); }, 30000);
    stopper.join();
}

} // namespace

ProxyHarness::~ProxyHarness() {
    // Other instances are stopped first, then the first server.
    for (auto& other : m_others)
        stopServing(std::move(other));
    stopServing(std::move(m_server));
}

proxy::ProxyServer& ProxyHarness::startAnotherInstance() {
    auto fresh = config;
    // Port 0 again, so a fixed port set by `adjust` cannot clash with the server still running.
    fresh.port = 0;
    m_others.push_back(std::make_unique<proxy::ProxyServer>(fresh));
    m_others.back()->start();
    return *m_others.back();
}

void ProxyHarness::restart() {
    // The old server is gone before the new one is built from `config` as it stands now, so
    // changes made to it since construction (such as `databaseUrl`) take effect.
    stopServing(std::move(m_server));
    auto fresh = config;
    fresh.port = 0;
    m_server = std::make_unique<proxy::ProxyServer>(fresh);
    m_server->start();
}

QUrl ProxyHarness::baseUrl() const {
    const auto scheme = config.tlsCertificateFile.empty() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_server->port()));
}

QUrl ProxyHarness::url(const QString& path) const {
    QUrl url = baseUrl();
    // Splits at the first '?': "/a?b=1" gives path "/a" and query "b=1"; with no '?', `indexOf` is
    // -1 and `left(-1)` keeps the whole string.
    const auto question = path.indexOf(u'?');
    url.setPath(path.left(question));
    if (question >= 0)
        url.setQuery(path.mid(question + 1));
    return url;
}

std::string ProxyHarness::bearer(const std::string& userId) const {
    return "Bearer " + userToken(kJwtSecret, userId);
}

namespace {

int readCount(const BackendTestDatabase& database, const std::string& column, const std::string& userId) {
    pqxx::connection connection(database.adminConnection());
    pqxx::nontransaction work(connection);
    // `column` goes into the statement as it is, so callers pass a column name; the month is the
    // database clock's UTC "YYYY-MM", and a user without a row for it counts 0.
    const auto rows = work.exec("select " + column + " from usage where user_id = " + work.quote(userId) +
                                " and period = to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM')");
    return rows.empty() ? 0 : rows[0][0].as<int>();
}

} // namespace

int ProxyHarness::noteRequests(const std::string& userId) const {
    return readCount(database, "note_requests", userId);
}

int ProxyHarness::transcriptionSeconds(const std::string& userId) const {
    return readCount(database, "transcription_seconds", userId);
}

void ProxyHarness::seedUsage(int notes, int seconds, const std::string& userId) const {
    // Inserts or overwrites both counts of the current month.
    database.execute("insert into usage (user_id, period, note_requests, transcription_seconds) values ('" +
                     userId + "', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM'), " +
                     std::to_string(notes) + ", " + std::to_string(seconds) +
                     ") on conflict (user_id, period) do update set note_requests = excluded.note_requests, "
                     "transcription_seconds = excluded.transcription_seconds");
}

void ProxyHarness::setTier(const std::string& tier, const std::string& userId) const {
    // No column list is given, so the two values go in the table's column order.
    database.execute("insert into user_tier values ('" + userId + "', '" + tier +
                     "') on conflict (user_id) do update set tier = excluded.tier");
}

HttpAnswer ProxyHarness::send(const QByteArray& method, const QString& path, const QByteArray& body,
                              const std::optional<QByteArray>& authorization,
                              const QByteArray& contentType) const {
    QNetworkAccessManager manager;
    QNetworkRequest request(url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    // Certificate errors are ignored so an https base URL works with whatever certificate the test
    // configured.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If this 10 s timer fires first, the reply is unfinished and the answer stays at status 0.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    if (reply->isFinished()) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.headers = reply->rawHeaderPairs();
    }
    reply->deleteLater();
    return answer;
}

} // namespace nolari::test

namespace nolari::test {

QUrl ProxyHarness::listenUrl(const QString& query) const {
    QUrl url = baseUrl();
    // Follows the base URL's scheme: https gives wss, http gives ws.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/deepgram/listen"));
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    return url;
}

HttpAnswer ProxyHarness::upgrade(const std::optional<QByteArray>& authorization, const QString& query,
                                 std::optional<std::uint16_t> port) const {
    // The query is appended as raw UTF-8; an empty one leaves no '?' at all.
    QByteArray request = "GET /v1/deepgram/listen" + (query.isEmpty() ? QByteArray() : "?" + query.toUtf8()) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (authorization)
        request += "Authorization: " + *authorization + "\r\n";
    return exchange(request + "\r\n", 10000, port);
}

HttpAnswer ProxyHarness::exchange(const QByteArray& bytes, int timeoutMs,
                                  std::optional<std::uint16_t> port) const {
    QTcpSocket socket;
    // Without `port`, the first server's port is used.
    socket.connectToHost(QStringLiteral("127.0.0.1"), port.value_or(m_server->port()));
    // Not connected in time: an empty answer, status 0.
    if (!FakeLiveListenServer::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }))
        return {};
    socket.write(bytes);
    QByteArray received;
    FakeLiveListenServer::waitFor(
        [&] {
            received += socket.readAll();
            // Until the blank line ending the head arrives, only a closed socket ends the wait.
            const auto headerEnd = received.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return socket.state() != QAbstractSocket::ConnectedState;
            // Searched in a lowercase copy, which keeps every offset; 16 is the length of
            // "content-length: ". With the head ending at 100 and a length of 30, the wait ends at
            // 134 bytes; with no such header the head alone suffices.
            const auto lengthAt = received.toLower().indexOf("content-length: ");
            const auto length =
                lengthAt < 0
                    ? 0
                    : received.mid(lengthAt + 16, received.indexOf('\r', lengthAt) - lengthAt - 16).toInt();
            return received.size() >= headerEnd + 4 + length ||
                   socket.state() != QAbstractSocket::ConnectedState;
        },
        timeoutMs);
    HttpAnswer answer;
    // A server that closes after its answer is seen closing shortly after.
    FakeLiveListenServer::waitFor([&] { return socket.state() != QAbstractSocket::ConnectedState; }, 200);
    // Judged after the 200 ms wait above, so a close that follows the answer is seen.
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    const auto headerEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.1 ") || headerEnd < 0)
        return answer;
    // The status is the three bytes after "HTTP/1.1 "; the reason starts at 13, so "HTTP/1.1 429
    // Too Many" gives 429 and "Too Many".
    answer.status = received.mid(9, 3).toInt();
    // Splitting at '\n' leaves each '\r' in place; `trimmed` below removes it.
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    answer.reason = lines.front().trimmed().mid(13);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        // Lines with no colon, or one at the start, are skipped.
        if (colon > 0)
            answer.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Whatever arrived after the head, which is partial if the wait timed out.
    answer.body = received.mid(headerEnd + 4);
    return answer;
}

QByteArray HttpAnswer::header(const QByteArray& name) const {
    // The first header whose name matches wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace nolari::test
