/*
 * Builds each request to the hosted backend, sends it and turns the reply into a Response or an
 * error. send() refuses an unsafe key or token, sets the headers, keeps redirects manual and reads
 * the body through an AnswerBody bounded by kMaxHostedAnswerBytes and the transfer policy. The two
 * sendExpecting functions wrap send() and raise HostedHTTPError outside 2xx, with errorMessage
 * choosing the answer's own text.
 */
#include "Auth/HostedHTTP.h"

#include "Auth/HostedErrors.h"
#include "Auth/SupabaseConfig.h"
#include "core/Backends/AnswerBody.h"
#include "core/Backends/AnswerSizeLimit.h"
#include "core/Backends/TransportError.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QThread>

namespace nolari::HostedHTTP {

QCoro::Task<Response> send(QNetworkAccessManager* network, SupabaseConfig config, Request request,
                           TransferPolicy policy) {
    Q_ASSERT(network);
    Q_ASSERT(network->thread() == QThread::currentThread());

    // Both checks run before the QNetworkRequest is built, so a key or token holding CR, LF or NUL
    // means nothing is sent at all.
    if (!isSafeHeaderText(config.anonKey))
        throw UnsafeHeaderError(QStringLiteral("apikey"));
    if (request.bearer && !isSafeHeaderText(*request.bearer))
        throw UnsafeHeaderError(QStringLiteral("Authorization"));

    QNetworkRequest http(request.url);
    AnswerBody::prepare(http);
    // The key and the token must never travel to where a redirect points.
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setRawHeader(QByteArrayLiteral("apikey"), config.anonKey.toUtf8());
    http.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (request.bearer)
        http.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + request.bearer->toUtf8());
    if (request.jsonBody)
        http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : request.extraHeaders)
        http.setRawHeader(name, value);

    // A request without jsonBody still goes out, with an empty body and no Content-Type.
    const QByteArray body = request.jsonBody.value_or(QByteArray());
    // The reply is released through deleteLater when the coroutine ends, whether it returns or
    // throws.
    QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        network->sendCustomRequest(http, request.method, body));
    AnswerBody* answer = new AnswerBody(reply.get(), kMaxHostedAnswerBytes, policy);
    co_await reply.get();
    // Runs only after the reply has finished, so a failure AnswerBody recorded during the transfer
    // is raised before the status is looked at.
    answer->check();

    // Qt reports 4xx and 5xx answers as reply errors too: an answer that carries a status is an
    // HTTP answer, unless the connection failed before it was complete.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError failure = reply->error();
    // A 404 carries a status and no transport failure, so it comes back as a Response; a
    // connection cut before any status arrives raises TransportError instead.
    if (isTransportFailure(failure) || !status.isValid())
        throw TransportError(failure, reply->errorString());
    co_return Response{status.toInt(), answer->take(), reply->rawHeaderPairs()};
}

std::optional<QByteArray> Response::header(const QByteArray& name) const {
    // Linear scan where the first match wins: asking for "content-type" finds "Content-Type".
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QCoro::Task<Response> sendExpectingSuccessfulResponse(QNetworkAccessManager* network, SupabaseConfig config,
                                                      Request request, TransferPolicy policy) {
    auto task = send(network, config, std::move(request), policy);
    Response response = co_await std::move(task);
    // A 302 also lands here, since redirects are never followed.
    if (response.status < 200 || response.status > 299)
        throw HostedHTTPError(response.status, errorMessage(response.body));
    co_return response;
}

QCoro::Task<QByteArray> sendExpectingSuccess(QNetworkAccessManager* network, SupabaseConfig config,
                                             Request request, TransferPolicy policy) {
    auto task = sendExpectingSuccessfulResponse(network, std::move(config), std::move(request), policy);
    const Response response = co_await std::move(task);
    QByteArray body = response.body;
    co_return body;
}

QString errorMessage(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        // The order decides: {"message":"a","msg":"b"} gives "a", and a "message" that is not a
        // string is passed over for "msg".
        for (const char* key : {"message", "msg", "error_description"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString())
                return value.toString();
        }
    }
    // A non-JSON body or a JSON array is returned whole, as UTF-8.
    return QString::fromUtf8(body);
}

} // namespace nolari::HostedHTTP
