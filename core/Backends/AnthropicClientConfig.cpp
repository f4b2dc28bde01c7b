#include "core/Backends/AnthropicClientConfig.h"

namespace nolari {

namespace {

// Coroutines take their inputs by value, so nothing here outlives the lambda that calls them.
QCoro::Task<std::optional<AnthropicHeader>> keyHeader(QString key) {
    co_return AnthropicHeader{QStringLiteral("x-api-key"), key};
}

QCoro::Task<std::optional<AnthropicHeader>> bearerHeader(AnthropicTokenProvider token) {
    // g++ 12 miscompiles co_await inside a conditional expression; keep it in a statement.
    std::optional<QString> value;
    if (token)
        value = co_await token();
    if (!value)
        co_return std::nullopt;
    co_return AnthropicHeader{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *value};
}

} // namespace

QUrl AnthropicClientConfig::directEndpoint() {
    return QUrl(QStringLiteral("https://api.anthropic.com/v1/messages"));
}

AnthropicClientConfig AnthropicClientConfig::directKey(const QString& key, const QUrl& endpoint) {
    return {endpoint, [key] { return keyHeader(key); }};
}

AnthropicClientConfig AnthropicClientConfig::proxy(const QUrl& baseURL, AnthropicTokenProvider token) {
    return {proxyEndpoint(baseURL), [token = std::move(token)] { return bearerHeader(token); }};
}

QUrl AnthropicClientConfig::proxyEndpoint(const QUrl& baseURL) {
    QUrl url = baseURL;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QStringLiteral("v1/anthropic/messages");
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

} // namespace nolari
