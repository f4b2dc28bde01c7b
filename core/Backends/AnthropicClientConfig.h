#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace nolari {

// One request header: name and value.
struct AnthropicHeader {
    QString name;
    QString value;

    bool operator==(const AnthropicHeader&) const = default;
};

// Gives the one credential header of a request, or nothing for a request without credential.
using AnthropicAuthorize = std::function<QCoro::Task<std::optional<AnthropicHeader>>()>;

// Gives the account's current access token, or nothing when there is none.
using AnthropicTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

// Where Messages requests go and how they are authorised. A plain value, copied freely.
struct AnthropicClientConfig {
    QUrl endpoint;                // every request of this configuration is posted here
    AnthropicAuthorize authorize; // asked once per request, just before sending

    // The Messages endpoint on the service's own API host.
    static QUrl directEndpoint();

    // Requests go straight to the service with the user's key, unchanged, as "x-api-key", at
    // `endpoint` (the service's own unless the application is pointed elsewhere).
    static AnthropicClientConfig directKey(const QString& key, const QUrl& endpoint = directEndpoint());

    // Requests go to the proxy at `baseURL` with "Authorization: Bearer <token>", the token being
    // asked afresh for every request; no token, no header.
    static AnthropicClientConfig proxy(const QUrl& baseURL, AnthropicTokenProvider token);

    // `baseURL` with the path component "v1/anthropic/messages" appended to its path (a "/" is
    // inserted unless the path already ends in one); query and fragment are kept.
    static QUrl proxyEndpoint(const QUrl& baseURL);
};

} // namespace nolari
