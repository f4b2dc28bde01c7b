/*
 * Parses upstream addresses and builds the proxy's settings from an environment lookup.
 * UpstreamUrl::parse splits an http, https, ws or wss address into a TLS flag, host, port and
 * target, and hostHeader rebuilds the Host value from those parts. fromEnvironment reads each
 * variable through a Reader over the caller's lookup function. It keeps the ProxyConfig default
 * when a variable is unset or empty, and throws ConfigError on a malformed value or a missing
 * required one. Some ranges depend on values read earlier, so the order of reads matters:
 * maxBodyBytes comes before both byte budgets, and the flush interval before the lease time.
 */
#include "proxy/Config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace nolari::proxy {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<UpstreamUrl> UpstreamUrl::parse(std::string_view text) {
    UpstreamUrl url;
    std::string_view defaultPort;
    // Schemes match case-sensitively only; wss and ws take the same TLS choice and default port as
    // https and http.
    for (auto [scheme, tls, port] : {std::tuple{"https://", true, "443"}, std::tuple{"wss://", true, "443"},
                                     std::tuple{"http://", false, "80"}, std::tuple{"ws://", false, "80"}}) {
        if (startsWith(text, scheme)) {
            url.tls = tls;
            defaultPort = port;
            text.remove_prefix(std::string_view(scheme).size());
            break;
        }
    }
    // No scheme matched, so defaultPort is still empty.
    if (defaultPort.empty())
        return std::nullopt;
    const auto slash = text.find_first_of("/?");
    std::string_view authority = text.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : text.substr(slash);
    // Any user-info part (an '@' in the authority) is rejected.
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view host = authority;
    std::string_view port = defaultPort;
    // The brackets are stripped from the host, and anything after ']' must be ':' and a port:
    // "[::1]:8080" gives host "::1" and port "8080", while "[]" leaves an empty host, rejected
    // below.
    if (authority.front() == '[') { // IPv6 literal
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    unsigned portNumber = 0;
    // from_chars must consume the whole port text: a trailing colon leaves an empty port that
    // fails here, "+80" fails, and "080" passes as 80.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    if (host.empty() || ec != std::errc{} || end != port.data() + port.size() || portNumber == 0 ||
        portNumber > 65535)
        return std::nullopt;
    url.host = std::string(host);
    // The port is stored normalised, so "080" becomes "80", which keeps the comparison in
    // hostHeader exact.
    url.port = std::to_string(portNumber);
    // With no path the target is "/", and a bare query gets a leading slash: "?a=1" becomes
    // "/?a=1".
    url.target = rest.empty() ? "/" : (rest.front() == '?' ? "/" + std::string(rest) : std::string(rest));
    return url;
}

// A host containing a colon is bracketed again. The port is appended only when it differs from the
// scheme's default, so TLS on 443 gives the bare host and TLS on 8443 gives "host:8443".
std::string UpstreamUrl::hostHeader() const {
    const bool bracket = host.find(':') != std::string::npos;
    std::string text = bracket ? "[" + host + "]" : host;
    if (port != (tls ? "443" : "80"))
        text += ":" + port;
    return text;
}

namespace {

// Turns each variable into a typed value, or into a ConfigError that names it. It holds the lookup
// by reference, so the lookup must outlive the Reader, as it does within fromEnvironment.
class Reader {
public:
    explicit Reader(const std::function<const char*(const char*)>& lookup) : m_lookup(lookup) {}

    // A null result and an empty string both read as absent, so an empty variable falls back to
    // the default.
    std::optional<std::string> text(const char* name) const {
        const char* value = m_lookup(name);
        if (value == nullptr || *value == '\0')
            return std::nullopt;
        return std::string(value);
    }

    std::string required(const char* name) const {
        auto value = text(name);
        if (!value)
            throw ConfigError(std::string(name) + " is not set");
        return *value;
    }

    // Bounds are inclusive and the whole text must parse, so "12s" or " 12" throws. The fallback
    // itself is returned without a range check.
    long long number(const char* name, long long fallback, long long min, long long max) const {
        const auto value = text(name);
        if (!value)
            return fallback;
        long long n = 0;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
        if (ec != std::errc{} || end != value->data() + value->size() || n < min || n > max)
            throw ConfigError(std::string(name) + " must be a whole number from " + std::to_string(min) +
                              " to " + std::to_string(max));
        return n;
    }

    // The fallback address is parsed as well, so an unset variable still yields a parsed
    // UpstreamUrl.
    UpstreamUrl url(const char* name, const char* fallback) const {
        const auto value = text(name).value_or(fallback);
        auto url = UpstreamUrl::parse(value);
        if (!url)
            throw ConfigError(std::string(name) + " is not an http(s) or ws(s) address");
        return *url;
    }

    // Reads the whole file in binary mode, so its bytes come back untranslated.
    static std::string file(const char* name, const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw ConfigError(std::string(name) + ": cannot read " + path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    const std::function<const char*(const char*)>& m_lookup;
};

} // namespace

ProxyConfig ProxyConfig::fromEnvironment(const std::function<const char*(const char*)>& lookup) {
    const Reader env(lookup);
    ProxyConfig config;
    config.listenAddress = env.text("NOLARI_PROXY_LISTEN_ADDRESS").value_or(config.listenAddress);
    config.port = static_cast<std::uint16_t>(env.number("NOLARI_PROXY_PORT", config.port, 0, 65535));
    config.tlsCertificateFile = env.text("NOLARI_PROXY_TLS_CERT").value_or("");
    config.tlsPrivateKeyFile = env.text("NOLARI_PROXY_TLS_KEY").value_or("");
    if (config.tlsCertificateFile.empty() != config.tlsPrivateKeyFile.empty())
        throw ConfigError("NOLARI_PROXY_TLS_CERT and NOLARI_PROXY_TLS_KEY go together");

    config.listenUpstream = env.url("NOLARI_PROXY_DEEPGRAM_URL", "wss://api.deepgram.com/v1/listen");
    config.messagesUpstream = env.url("NOLARI_PROXY_ANTHROPIC_URL", "https://api.anthropic.com/v1/messages");
    // The check runs on the parsed target, so a query after a path, as in "/v1/listen?x", is
    // caught as well.
    if (config.listenUpstream.target.find('?') != std::string::npos)
        throw ConfigError("NOLARI_PROXY_DEEPGRAM_URL must not carry a query");
    config.deepgramKey = env.required("NOLARI_PROXY_DEEPGRAM_KEY");
    config.anthropicKey = env.required("NOLARI_PROXY_ANTHROPIC_KEY");

    config.jwtSecret = env.text("NOLARI_PROXY_JWT_SECRET").value_or("");
    // The keys file is read only when its path is set. Either a secret or a non-empty keys file is
    // required, so an empty keys file alone fails the check below.
    if (const auto path = env.text("NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE"))
        config.jwtPublicKeys = Reader::file("NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE", *path);
    if (config.jwtSecret.empty() && config.jwtPublicKeys.empty())
        throw ConfigError("set NOLARI_PROXY_JWT_SECRET or NOLARI_PROXY_JWT_PUBLIC_KEYS_FILE");
    config.jwtAudience = env.text("NOLARI_PROXY_JWT_AUDIENCE").value_or("");

    config.databaseUrl = env.required("NOLARI_PROXY_DATABASE_URL");
    config.databaseConnections =
        static_cast<int>(env.number("NOLARI_PROXY_DATABASE_CONNECTIONS", config.databaseConnections, 1, 256));

    // The stored count is divided by 1000 for the default in seconds, so it is taken as
    // milliseconds: a count of 5000 would give a default of 5.
    config.databaseTimeout = std::chrono::seconds(
        env.number("NOLARI_PROXY_DATABASE_TIMEOUT", config.databaseTimeout.count() / 1000, 1, 20));

    config.allowedModel = env.text("NOLARI_PROXY_MODEL").value_or(config.allowedModel);
    // Body and frame limits range from 1 KiB to 1 GiB.
    config.maxBodyBytes = static_cast<std::size_t>(env.number(
        "NOLARI_PROXY_MAX_BODY_BYTES", static_cast<long long>(config.maxBodyBytes), 1024, 1LL << 30));
    config.maxFrameBytes = static_cast<std::size_t>(env.number(
        "NOLARI_PROXY_MAX_FRAME_BYTES", static_cast<long long>(config.maxFrameBytes), 1024, 1LL << 30));
    config.handshakeTimeout = std::chrono::seconds(
        env.number("NOLARI_PROXY_HANDSHAKE_TIMEOUT", config.handshakeTimeout.count(), 1, 3600));
    config.idleTimeout =
        std::chrono::seconds(env.number("NOLARI_PROXY_IDLE_TIMEOUT", config.idleTimeout.count(), 1, 86400));
    // The application gives up on a Messages request after 60 s.
    config.upstreamTimeout = std::chrono::seconds(
        env.number("NOLARI_PROXY_UPSTREAM_TIMEOUT", config.upstreamTimeout.count(), 1, 55));
    config.maxSocketsPerUser =
        static_cast<int>(env.number("NOLARI_PROXY_MAX_SOCKETS_PER_USER", config.maxSocketsPerUser, 1, 1000));
    // A crash loses at most one interval of transcription time, so it is never longer than 30 s.
    config.usageFlushInterval = std::chrono::seconds(
        env.number("NOLARI_PROXY_USAGE_FLUSH_INTERVAL", config.usageFlushInterval.count(), 1, 30));
    config.socketLeaseTime = std::chrono::seconds(
        env.number("NOLARI_PROXY_SOCKET_LEASE_TIME", config.socketLeaseTime.count(), 2, 3600));
    // The flush interval is read first. An interval of 30 s needs a lease time of at least 61 s,
    // because exactly 60 fails the check.
    if (config.socketLeaseTime <= 2 * config.usageFlushInterval)
        throw ConfigError("NOLARI_PROXY_SOCKET_LEASE_TIME must be more than twice "
                          "NOLARI_PROXY_USAGE_FLUSH_INTERVAL");
    config.maxRequestsPerUser = static_cast<int>(
        env.number("NOLARI_PROXY_MAX_REQUESTS_PER_USER", config.maxRequestsPerUser, 1, 1000));
    config.bodyTimeout =
        std::chrono::seconds(env.number("NOLARI_PROXY_BODY_TIMEOUT", config.bodyTimeout.count(), 1, 300));
    // The in-flight budget may not be smaller than one body's limit.
    config.maxBodyBytesInFlight = static_cast<std::size_t>(env.number(
        "NOLARI_PROXY_MAX_BODY_BYTES_IN_FLIGHT", static_cast<long long>(config.maxBodyBytesInFlight),
        static_cast<long long>(config.maxBodyBytes), 1LL << 40));
    // Two whole bodies by default, within the instance's budget.
    const auto perUser = std::min(2 * config.maxBodyBytes, config.maxBodyBytesInFlight);
    // With maxBodyBytes at 1 MiB and an in-flight budget of 1.5 MiB, the default is 1.5 MiB. Any
    // value set must lie between one body's limit and the in-flight budget.
    config.maxBodyBytesPerUser = static_cast<std::size_t>(env.number(
        "NOLARI_PROXY_MAX_BODY_BYTES_PER_USER", static_cast<long long>(perUser),
        static_cast<long long>(config.maxBodyBytes), static_cast<long long>(config.maxBodyBytesInFlight)));
    // A minimum rate of 0 is accepted.
    config.minBodyBytesPerSecond = static_cast<std::size_t>(env.number(
        "NOLARI_PROXY_MIN_BODY_RATE", static_cast<long long>(config.minBodyBytesPerSecond), 0, 1LL << 30));
    // The fallback is the literal 0, not a ProxyConfig default, and any value from 0 to 1024 is
    // accepted.
    config.threads = static_cast<int>(env.number("NOLARI_PROXY_THREADS", 0, 0, 1024));
    return config;
}

} // namespace nolari::proxy
