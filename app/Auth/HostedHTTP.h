#pragma once

#include "Auth/SupabaseConfig.h"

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

// How long one request may take, from sending to the last byte of its answer.
inline constexpr std::chrono::milliseconds defaultTimeout{30000};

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
// whole answer came within `timeout` (the whole request, however its bytes arrive),
// AnswerTooLargeError when the body, decoded, is larger than kMaxHostedAnswerBytes,
// UnsafeHeaderError when the key or token holds CR, LF or NUL (nothing is sent).
// Main thread only (the thread of `network`).
QCoro::Task<Response> send(QNetworkAccessManager* network, SupabaseConfig config, Request request,
                           std::chrono::milliseconds timeout = defaultTimeout);

// As send(), then raises HostedHTTPError for any status outside 2xx; gives the body.
QCoro::Task<QByteArray> sendExpectingSuccess(QNetworkAccessManager* network, SupabaseConfig config,
                                             Request request,
                                             std::chrono::milliseconds timeout = defaultTimeout);
// The same giving the whole answer.
QCoro::Task<Response> sendExpectingSuccessfulResponse(QNetworkAccessManager* network, SupabaseConfig config,
                                                      Request request,
                                                      std::chrono::milliseconds timeout = defaultTimeout);

// The text of an error answer: the first text among "message", "msg" and "error_description" of a
// JSON object body, else the whole body (as UTF-8).
QString errorMessage(const QByteArray& body);

} // namespace HostedHTTP

} // namespace nolari
