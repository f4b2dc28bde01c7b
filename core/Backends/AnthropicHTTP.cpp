/*
 * Sends one Messages request and turns its answer into text or an error. completeAnswer authorises
 * the request, posts the JSON from requestBody and reads the answer through an AnswerBody, then
 * sorts the outcome: transport failures, statuses outside 2xx, non-JSON bodies and answers without
 * text each raise their own error, mostly through the caller's factories. complete makes the same
 * call and keeps only the text.
 */
#include "core/Backends/AnthropicHTTP.h"

#include "core/Backends/AnswerBody.h"
#include "core/Backends/AnswerSizeLimit.h"
#include "core/Backends/ProxyError.h"
#include "core/Backends/TransportError.h"
#include "core/Text/Text.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QStringDecoder>
#include <QThread>

namespace nolari::AnthropicHTTP {

namespace {

QString decodedBody(const QByteArray& bytes) {
    // Stateless, so the whole body is decoded at once; any invalid UTF-8 gives a fixed placeholder
    // instead of a partial text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("<corpo non decodificabile>");
    return text;
}

// Whether `bytes` is JSON whose top-level value is a scalar (a number, text, true, false or null),
// which the JSON reader refuses as a document but which is JSON all the same.
bool isJsonScalar(const QByteArray& bytes) {
    QJsonParseError error;
    // For example the body 42 becomes [42], an array of one, so it is a scalar; the body 1,2
    // becomes [1,2], two elements, so it is not.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1;
}

enum class Extract { ok, malformed, notJson };

Extract extractText(const QByteArray& bytes, AnthropicAnswer& answer, QString& jsonError) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // A scalar is JSON of the wrong shape, hence malformed; only text that is not JSON at all
        // gives notJson with the reader's message.
        if (isJsonScalar(bytes))
            return Extract::malformed;
        jsonError =
            error.errorString() + QStringLiteral(" (posizione ") + QString::number(error.offset) + u')';
        return Extract::notJson;
    }
    if (!document.isObject())
        return Extract::malformed;
    // Read before content is checked, so a malformed answer still carries its stop reason; a
    // missing or non-text one gives an empty string.
    answer.stopReason = document.object().value(QStringLiteral("stop_reason")).toString();
    const QJsonValue content = document.object().value(QStringLiteral("content"));
    if (!content.isArray())
        return Extract::malformed;
    const QJsonArray blocks = content.toArray();
    // Every block must be an object, even those after the first text block, or the whole answer is
    // malformed.
    for (const QJsonValue& block : blocks) {
        if (!block.isObject())
            return Extract::malformed;
    }
    // The first block of type "text" gives the answer; later ones are ignored, and an answer with
    // none is malformed.
    for (const QJsonValue& block : blocks) {
        const QJsonObject object = block.toObject();
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!type.isString() || type.toString() != QStringLiteral("text"))
            continue;
        const QJsonValue value = object.value(QStringLiteral("text"));
        if (!value.isString())
            return Extract::malformed;
        answer.text = value.toString();
        return Extract::ok;
    }
    return Extract::malformed;
}

} // namespace

QByteArray requestBody(const QString& model, const QString& system, const QList<AnthropicMessage>& messages,
                       int maxTokens) {
    QJsonArray list;
    for (const AnthropicMessage& message : messages)
        list.append(QJsonObject{{QStringLiteral("role"), message.role},
                                {QStringLiteral("content"), message.content}});
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("max_tokens"), maxTokens},
                           {QStringLiteral("system"), system},
                           {QStringLiteral("messages"), list}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> complete(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession,
                              QString system, QList<AnthropicMessage> messages, int maxTokens,
                              AnthropicErrorFactories errors, TransferPolicy policy) {
    auto request = completeAnswer(std::move(config), std::move(model), urlSession, std::move(system),
                                  std::move(messages), maxTokens, std::move(errors), policy);
    const AnthropicAnswer answer = co_await std::move(request);
    co_return answer.text;
}

QCoro::Task<AnthropicAnswer> completeAnswer(AnthropicClientConfig config, QString model,
                                            QNetworkAccessManager* urlSession, QString system,
                                            QList<AnthropicMessage> messages, int maxTokens,
                                            AnthropicErrorFactories errors, TransferPolicy policy) {
    Q_ASSERT(urlSession);
    Q_ASSERT(urlSession->thread() == QThread::currentThread());

    QNetworkRequest request(config.endpoint);
    AnswerBody::prepare(request);
    // The request carries a credential: a redirect is an answer (an HTTP status error), never a
    // reason to send the credential to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (config.authorize) {
        // Asked once per request, just before sending; a provider that gives nothing leaves the
        // request without a credential header.
        const std::optional<AnthropicHeader> header = co_await config.authorize();
        if (header) {
            // Only the header's name goes into the error, never its value.
            if (!isSafeHeaderText(header->name) || !isSafeHeaderText(header->value))
                throw UnsafeHeaderError(header->name);
            request.setRawHeader(header->name.toUtf8(), header->value.toUtf8());
        }
    }
    request.setRawHeader(QByteArrayLiteral("anthropic-version"), QByteArray(version));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    // The reply is deleted through deleteLater when this coroutine ends by return or throw; the
    // AnswerBody, its child, goes with it.
    QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        urlSession->post(request, requestBody(model, system, messages, maxTokens)));
    AnswerBody* received = new AnswerBody(reply.get(), kMaxMessagesAnswerBytes, policy);
    // check() comes before the status because a cut for time or size aborts the reply, which would
    // otherwise read as a transport failure.
    co_await reply.get();
    received->check();

    // Qt reports 4xx and 5xx answers as reply errors too: an answer that carries a status is an
    // HTTP answer, unless the connection failed before it was complete.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError failure = reply->error();
    // With a status the server answered, so its error code counts only when it is a transport
    // failure; without a status any error is a transport failure.
    if (isTransportFailure(failure) || (!status.isValid() && failure != QNetworkReply::NoError))
        throw TransportError(failure, reply->errorString());

    const QByteArray bytes = received->take();
    const QString body = decodedBody(bytes);
    // A reply that finished without error and without a status is a malformed answer.
    if (!status.isValid())
        std::rethrow_exception(errors.malformed(body));

    const int code = status.toInt();
    if (code < 200 || code > 299) {
        // A 402 whose body parses as a proxy quota error raises that; any other 402 goes to
        // httpError like every status outside 200 to 299.
        if (code == 402) {
            if (std::optional<ProxyError> quota = ProxyError::parseQuota(body))
                throw *quota;
        }
        std::rethrow_exception(errors.httpError(code, body));
    }

    AnthropicAnswer answer;
    QString jsonError;
    const Extract extracted = extractText(bytes, answer, jsonError);
    if (extracted == Extract::notJson)
        throw ResponseJsonError(jsonError);
    if (errors.emptyAnswer) {
        // A refusal, a token limit reached before any text, or a text of nothing but blanks is
        // no answer, whatever else the body holds.
        const QString refusal = QStringLiteral("refusal");
        const QString tokenLimit = QStringLiteral("max_tokens");
        // Worked: stop reason "refusal" fails even with text; "max_tokens" fails only when no text
        // block was read; a text of "  \n" fails under any stop reason.
        if (answer.stopReason == refusal ||
            (extracted == Extract::malformed && answer.stopReason == tokenLimit) ||
            (extracted == Extract::ok && text::trimWhitespaceAndNewlines(answer.text).isEmpty()))
            std::rethrow_exception(errors.emptyAnswer(answer.stopReason));
    }
    if (extracted == Extract::ok)
        co_return answer;
    // Reached when no text block was read and no empty-answer rule applied, including when the
    // caller did not require text.
    std::rethrow_exception(errors.malformed(body));
}

} // namespace nolari::AnthropicHTTP
