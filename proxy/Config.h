#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nolari::proxy {

// An upstream address taken apart: scheme (TLS or not), host, port and the path with query.
struct UpstreamUrl {
    bool tls = true;
    std::string host;
    std::string port;
    std::string target; // path and query, at least "/"

    // Parses "http(s)://host[:port]/path" or "ws(s)://host[:port]/path"; nothing for anything else.
    static std::optional<UpstreamUrl> parse(std::string_view text);

    // The value of the Host header: the host, with the port when it is not the scheme's default.
    std::string hostHeader() const;

    bool operator==(const UpstreamUrl&) const = default;
};

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything nolari-proxy is told at start, read from environment variables (see proxy/README.md).
struct ProxyConfig {
    std::string listenAddress = "0.0.0.0";
    std::uint16_t port = 8080;
    std::string tlsCertificateFile; // both set: the proxy itself speaks TLS
    std::string tlsPrivateKeyFile;

    UpstreamUrl listenUpstream;   // the live-listen service's socket endpoint
    UpstreamUrl messagesUpstream; // the Messages endpoint
    std::string deepgramKey;
    std::string anthropicKey;
    std::string anthropicVersion = "2023-06-01";

    std::string jwtSecret;     // HS256
    std::string jwtPublicKeys; // PEM text of RSA (RS256) and P-256 (ES256) public keys
    std::string jwtAudience;   // when set, the token's "aud" must name it

    std::string databaseUrl; // libpq connection string or URI
    int databaseConnections = 8;
    // The longest a request or socket waits for one database call; past it the call counts as
    // failed (HTTP 503, a live socket closes once its time has gone uncounted too long).
    std::chrono::milliseconds databaseTimeout{5000};

    std::string allowedModel = "claude-sonnet-5";
    std::size_t maxBodyBytes = 2 * 1024 * 1024;
    std::size_t maxFrameBytes = 256 * 1024;
    // Also the time a write, or the closing handshake, may take on a relayed socket.
    std::chrono::seconds handshakeTimeout{10};
    std::chrono::seconds idleTimeout{60};
    // Below the application's own 60 s, so that an answer the application waited for is never
    // one it had already given up on.
    std::chrono::seconds upstreamTimeout{50};
    int maxSocketsPerUser = 4; // across every instance on the same database
    // How long a socket's place in the user's limit outlives the last renewal from its instance
    // (an instance that dies frees its sockets' places within this time). Above twice the flush
    // interval, since each flush renews it.
    std::chrono::seconds socketLeaseTime{60};
    std::chrono::seconds usageFlushInterval{15};
    // A socket whose time could not be written for this long is closed.
    std::chrono::seconds uncountedTimeLimit{30};
    // Messages requests of one user being received, counted or forwarded at once (429 beyond).
    int maxRequestsPerUser = 6;
    // Time to receive a Messages request's body once its header is in.
    std::chrono::seconds bodyTimeout{20};
    // Request body bytes the instance holds at once, counted as they arrive (503 beyond), and the
    // most one user's requests may hold of them (429 beyond).
    std::size_t maxBodyBytesInFlight = 64 * 1024 * 1024;
    std::size_t maxBodyBytesPerUser = 4 * 1024 * 1024;
    // Once the handshake time has passed since its header, a body must have arrived at this rate at
    // least (bytes per second; 408 otherwise). 0: no floor.
    std::size_t minBodyBytesPerSecond = 8 * 1024;
    // After accepting failed for want of descriptors, the wait before the next try (sooner when
    // one of the server's own connections ends).
    std::chrono::milliseconds acceptRetryInterval{1000};
    // How often the marks and claims past their time are removed from the database (in batches,
    // apart from every user's statement).
    std::chrono::milliseconds expiredSweepInterval{60000};
    int threads = 0; // 0: one per core

    // Test seam, never read from the environment: called on a database thread before and after
    // each usage statement (see UsageStore::setStatementHook).
    std::function<void(std::string_view statement, const std::string& id, bool ran)> databaseStatementHook;

    // The free plan; "pro" has no limits.
    int noteLimit = 30;
    int transcriptionLimitSeconds = 7200;
    // Every plan: requests per UTC day of the features that are not counted as notes (title,
    // coach, chat, e-mail), far above what a real user sends.
    int dailyRequestLimit = 3000;

    // Reads the configuration through `lookup` (getenv in production); throws ConfigError naming
    // the variable that is missing or wrong. Files named by variables are read here.
    static ProxyConfig fromEnvironment(const std::function<const char*(const char*)>& lookup);
};

} // namespace nolari::proxy
