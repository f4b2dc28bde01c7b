#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Backends/AnthropicErrors.h"
#include "core/Backends/TransferPolicy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>

class QNetworkAccessManager;

namespace nolari {

// One message of a Messages request: "user" or "assistant", and its whole text.
struct AnthropicMessage {
    QString role;
    QString content;

    bool operator==(const AnthropicMessage&) const = default;
};

// What the Messages API answered: the text of the first text block, and why the answer stopped
// ("end_turn", "max_tokens", ...; empty when the answer does not say).
struct AnthropicAnswer {
    QString text;
    QString stopReason;

    bool operator==(const AnthropicAnswer&) const = default;
};

// The one routine that talks to the Messages API: one POST, one JSON answer, the first text block.
namespace AnthropicHTTP {

// The "anthropic-version" header value.
inline constexpr char version[] = "2023-06-01";

// When a request is given up. The model thinks before the first byte of its answer: a request
// may be silent for 60 s, as long as the service (and the relay, which gives up upstream after
// 50 s) may take. Past 120 s, twice that, it must have moved 8 KB for every second beyond (a
// trickle is cut; an answer of a few kilobytes after a long thought is not). A slow but steady
// link is never cut for the length of its transfer.
inline constexpr TransferPolicy defaultPolicy{std::chrono::seconds(60), std::chrono::seconds(120), 8 * 1024};
static_assert(defaultPolicy.grace >= defaultPolicy.stall, "a silent server is cut by the stall time");

// The compact UTF-8 JSON body: exactly "model", "max_tokens" (an integer), "system" and "messages".
QByteArray requestBody(const QString& model, const QString& system, const QList<AnthropicMessage>& messages,
                       int maxTokens);

// Posts one request and returns the text of the first "text" block of the answer, unchanged.
// Main thread only (the thread of `urlSession`). Raises:
// - ProxyError for a 402 quota refusal of the proxy;
// - errors.httpError(status, body) for any other status outside 2xx (a redirect included: it
//   is never followed, so the credential goes to the configured endpoint only);
// - errors.malformed(body) for a 2xx JSON answer without a usable first text block, or an
//   answer that is not HTTP;
// - errors.emptyAnswer(stop reason), when the factory is set, for a 2xx answer that holds no
//   text: stopped as "refusal", stopped at "max_tokens" before any text block, or a first text
//   block that is empty once trimmed of whitespace and newlines;
// - ResponseJsonError for a 2xx body that is not JSON;
// - TransportError when no whole answer arrived (connection, TLS), or when the request made no
//   progress in time (`policy`);
// - AnswerTooLargeError for a body larger, decoded, than kMaxMessagesAnswerBytes;
// - UnsafeHeaderError when the credential holds CR, LF or NUL (nothing is sent).
// A body that is not valid UTF-8 is reported as "<corpo non decodificabile>".
QCoro::Task<QString> complete(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession,
                              QString system, QList<AnthropicMessage> messages, int maxTokens,
                              AnthropicErrorFactories errors, TransferPolicy policy = defaultPolicy);

// The same, with the answer's stop reason beside its text.
QCoro::Task<AnthropicAnswer> completeAnswer(AnthropicClientConfig config, QString model,
                                            QNetworkAccessManager* urlSession, QString system,
                                            QList<AnthropicMessage> messages, int maxTokens,
                                            AnthropicErrorFactories errors,
                                            TransferPolicy policy = defaultPolicy);

} // namespace AnthropicHTTP

} // namespace nolari
