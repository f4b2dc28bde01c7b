#pragma once

#include "BackendTestDatabase.h"
#include "proxy/ProxyServer.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nolari::test {

inline constexpr const char* kJwtSecret = "the-project's-jwt-secret";
inline constexpr const char* kDeepgramKey = "server-deepgram-key";
inline constexpr const char* kAnthropicKey = "server-anthropic-key";
inline constexpr const char* kUserId = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

// An HTTP answer as a client saw it.
struct HttpAnswer {
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray reason;   // the status line's reason phrase (raw exchanges only)
    bool closed = false; // the server closed the connection (raw exchanges only)

    // The value of the first header of that name (case-insensitive); empty when there is none.
    QByteArray header(const QByteArray& name) const;
};

// Authorization values a proxy must refuse with 401, by name.
std::vector<std::pair<std::string, std::optional<QByteArray>>> refusedAuthorizations();

// nolari-proxy in process, on 127.0.0.1, with a throwaway database and the loopback fakes of the
// Messages API and the live-listen service as its upstreams. Construct it only after
// NOLARI_REQUIRE_POSTGRES().
class ProxyHarness {
public:
    using Adjust = std::function<void(proxy::ProxyConfig&)>;

    explicit ProxyHarness(Adjust adjust = {});
    ~ProxyHarness();

    // A new server on the same database and upstreams, as after a restart or on another host.
    void restart();

    QUrl baseUrl() const;
    QUrl url(const QString& path) const;
    std::string bearer(const std::string& userId = kUserId) const;

    // The month's counts of `userId` as stored.
    int noteRequests(const std::string& userId = kUserId) const;
    int transcriptionSeconds(const std::string& userId = kUserId) const;
    void seedUsage(int noteRequests, int transcriptionSeconds, const std::string& userId = kUserId) const;
    void setTier(const std::string& tier, const std::string& userId = kUserId) const;

    // Sends one request and waits for its answer (at most 10 s).
    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const std::optional<QByteArray>& authorization = {},
                    const QByteArray& contentType = "application/json") const;

    // Sends a WebSocket opening request for /v1/deepgram/listen and reads the answer's status
    // and body (for refusals; the event loop keeps running meanwhile). `port`: another instance's.
    HttpAnswer upgrade(const std::optional<QByteArray>& authorization, const QString& query = {},
                       std::optional<std::uint16_t> port = {}) const;

    // Writes `bytes` as they are on a new connection and reads one answer (status and body) until
    // it is complete, the server closes, or `timeoutMs` pass; the event loop keeps running.
    HttpAnswer exchange(const QByteArray& bytes, int timeoutMs = 10000,
                        std::optional<std::uint16_t> port = {}) const;

    // Another server on the same database and upstreams, as a second instance behind a load
    // balancer; it stops with the harness.
    proxy::ProxyServer& startAnotherInstance();

    // The first server (not another instance).
    proxy::ProxyServer& server() { return *m_server; }

    // ws://127.0.0.1:<port>/v1/deepgram/listen?<query>
    QUrl listenUrl(const QString& query) const;

    BackendTestDatabase database;
    FakeMessagesServer messages;
    FakeLiveListenServer listen;
    proxy::ProxyConfig config;

private:
    std::unique_ptr<proxy::ProxyServer> m_server;
    std::vector<std::unique_ptr<proxy::ProxyServer>> m_others;
};

} // namespace nolari::test
