#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace nolari {

// Where the live transcription sockets connect and how they are authorised.
struct DeepgramClientConfig {
    // Gives the complete value of the "Authorization" header, or nothing for no header. Called
    // once per connection attempt, on the thread the transcription backend lives on.
    using AuthorizationProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    // Gives the account's current access token, or nothing when there is none.
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    QUrl base; // the socket endpoint, without query
    AuthorizationProvider authorization;
    // The maker's relay, authorised by the signed-in account (not by a key of the user's own).
    bool viaRelay = false;

    // The live-listen service itself at `endpoint` (the service's own unless the application is
    // pointed elsewhere), authorised with the user's own key ("Token <key>").
    static DeepgramClientConfig directKey(QString key, QUrl endpoint = serviceEndpoint());

    // The relay: ws for an "http" base, wss for any other scheme or none; host, port and user
    // information of `baseURL` kept, the path replaced by "/v1/deepgram/listen". Authorised
    // with "Bearer <token>", or without the header when there is no token. QUrl keeps schemes
    // in lower case, so "HTTP://..." counts as "http".
    static DeepgramClientConfig proxy(QUrl baseURL, TokenProvider token);

    // The live-listen endpoint of the service, and the relay's own endpoint (the build's proxy
    // base URL as wss on the listen path), used when a relay base gives no usable URL.
    static QUrl serviceEndpoint();
    static QUrl relayEndpoint();
};

} // namespace nolari
