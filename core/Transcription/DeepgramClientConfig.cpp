/*
 * Builds the two connection setups of the live transcription sockets. One is the service endpoint
 * with the user's key sent as a Token header. The other is the relay's listen path with a bearer
 * token fetched for each attempt. Each setup holds a provider that starts a coroutine task giving
 * the Authorization value.
 */
#include "core/Transcription/DeepgramClientConfig.h"

#include "nolari/BuildConfig.h"

#include <utility>

namespace nolari {

namespace {

constexpr auto kServiceEndpoint = "wss://api.deepgram.com/v1/listen";
constexpr auto kRelayListenPath = "/v1/deepgram/listen";

// Coroutines take their inputs by value so that nothing they read lives in the caller.
QCoro::Task<std::optional<QString>> keyAuthorization(QString key) {
    co_return QStringLiteral("Token ") + key;
}

// A missing provider and a provider that yields nothing both give no value, so the socket opens
// without the header.
QCoro::Task<std::optional<QString>> bearerAuthorization(DeepgramClientConfig::TokenProvider token) {
    if (!token)
        co_return std::nullopt;
    std::optional<QString> value = co_await token();
    if (!value)
        co_return std::nullopt;
    co_return QStringLiteral("Bearer ") + *value;
}

} // namespace

QUrl DeepgramClientConfig::serviceEndpoint() {
    return QUrl(QString::fromLatin1(kServiceEndpoint));
}

QUrl DeepgramClientConfig::relayEndpoint() {
    // The build's proxy base (https, no path) as a secure socket on the listen path.
    QUrl url(QString::fromUtf8(build::proxyBaseUrl));
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QString::fromLatin1(kRelayListenPath));
    return url;
}

DeepgramClientConfig DeepgramClientConfig::directKey(QString key, QUrl endpoint) {
    DeepgramClientConfig config;
    config.base = std::move(endpoint);
    // The key is captured by value, so every connection attempt starts a new task from the same
    // copy.
    config.authorization = [key] { return keyAuthorization(key); };
    return config;
}

DeepgramClientConfig DeepgramClientConfig::proxy(QUrl baseURL, TokenProvider token) {
    QUrl url = baseURL.isValid() ? baseURL : QUrl();
    // Example: an http base on port 8080 with path /api and query x=1 ends as ws on port 8080,
    // with path /v1/deepgram/listen and no query.
    url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setPath(QString::fromLatin1(kRelayListenPath));
    url.setQuery(QString());
    DeepgramClientConfig config;
    config.base = url.isValid() ? url : relayEndpoint();
    config.authorization = [token] { return bearerAuthorization(token); };
    config.viaRelay = true;
    return config;
}

} // namespace nolari
