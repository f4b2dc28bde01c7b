#pragma once

#include "Auth/SupabaseConfig.h"
#include "core/Backends/TransferPolicy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace nolari {

// One request to the hosted backend and its answer, shared by the authentication and REST clients.
namespace HostedHTTP {

// When a request is given up: after 30 s without any byte moving either way, or when, past 60 s,
// it has moved less than 8 KB for every second beyond (a trickle). A page of rows or a push on a
// slow but steady link takes as long as it needs.
inline constexpr TransferPolicy defaultPolicy{std::chrono::seconds(30), std::chrono::seconds(60), 8 * 1024};
static_assert(defaultPolicy.grace >= defaultPolicy.stall, "a silent server is cut by the stall time");

struct Request {
    QByteArray method = "GET";
    QUrl url;
    // "Bearer <token>" goes in Authorization when given.
    std::optional<QString> bearer;
    // Sent as "application/json" when given.
    std::optional<QByteArray> jsonBody;
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
};

struct Response {
    int status = 0;
    QByteArray body;
    // The answer's headers as received.
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name (compared without letter case), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Sends the request with "apikey" and "Accept: application/json" and gives the answer, whatever its
// status. Redirects are never followed: a 3xx comes back as it is. Raises TransportError when no
// whole answer came, or when the request made no progress in time (`policy`),
// AnswerTooLargeError when the body, decoded, is larger than kMaxHostedAnswerBytes,
// UnsafeHeaderError when the key or token holds CR, LF or NUL (nothing is sent).
// Main thread only (the thread of `network`).
QCoro::Task<Response> send(QNetworkAccessManager* network, SupabaseConfig config, Request request,
                           TransferPolicy policy = defaultPolicy);

// As send(), then raises HostedHTTPError for any status outside 2xx; gives the body.
QCoro::Task<QByteArray> sendExpectingSuccess(QNetworkAccessManager* network, SupabaseConfig config,
                                             Request request, TransferPolicy policy = defaultPolicy);
// The same giving the whole answer.
QCoro::Task<Response> sendExpectingSuccessfulResponse(QNetworkAccessManager* network, SupabaseConfig config,
                                                      Request request, TransferPolicy policy = defaultPolicy);

// The text of an error answer: the first text among "message", "msg" and "error_description" of a
// JSON object body, else the whole body (as UTF-8).
QString errorMessage(const QByteArray& body);

} // namespace HostedHTTP

} // namespace nolari
