#pragma once

#include "core/Backends/AnthropicClientConfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace nolari::test {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request as the fake received it.
struct RecordedRequest {
    QByteArray method;   // "POST"
    QByteArray target;   // the request target as sent: path and query ("/v1/messages?x=1")
    HttpHeaders headers; // in arrival order, names as sent
    QByteArray body;     // the body (de-chunked when it was sent chunked)

    QByteArray path() const;  // the target without its query
    QByteArray query() const; // the query without "?", empty when none

    // Every value of the header `name` (compared case-insensitively), in arrival order.
    QList<QByteArray> headerValues(const QByteArray& name) const;
    // The first value of the header `name`, or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // The body as a JSON object; an empty object when it is not one.
    QJsonObject json() const;
};

// How the fake answers one request.
struct ScriptedResponse {
    enum class Action {
        answer,         // write the status, headers and body
        hold,           // record the request and leave it unanswered until released (or for ever)
        closeConnection // record the request, then close the connection without any answer
    };

    Action action = Action::answer;
    int status = 200;
    QByteArray body;
    // Content-Length is added unless given here; a larger one makes a cut-off answer.
    HttpHeaders headers{{"Content-Type", "application/json"}};
    // When set, the body goes out `trickleBytes` bytes per interval after the status and headers
    // (the connection takes no further request meanwhile).
    std::optional<std::chrono::milliseconds> trickleInterval;
    qsizetype trickleBytes = 1;

    // 200 with a Messages answer whose content is one text block holding `text`.
    static ScriptedResponse text(const QString& text);
    // 200 with a Messages answer whose "content" is `blocks` as given.
    static ScriptedResponse content(const QJsonArray& blocks);
    // `status` with `body` as compact JSON.
    static ScriptedResponse json(int status, const QJsonObject& body);
    // `status` with `body` byte for byte (invalid UTF-8, non-JSON, an HTML page...).
    static ScriptedResponse raw(int status, QByteArray body, QByteArray contentType = "application/json");
    // `status` with the service's documented error object
    // {"type":"error","error":{"type":<type>,"message":<message>}}.
    static ScriptedResponse apiError(int status, const QString& type, const QString& message);
    // The proxy's quota refusal: 402 with {"error":"quota_exceeded","kind","used","limit"}.
    static ScriptedResponse quotaExceeded(const QString& kind, qint64 used, qint64 limit);
    // 200 with `body` sent one byte every `interval`: a server that never goes quiet long
    // enough for a gap timeout and never finishes.
    static ScriptedResponse trickle(QByteArray body, std::chrono::milliseconds interval);
    // 200 with `body` sent `bytes` bytes every `interval` to its end: a slow but steady link.
    static ScriptedResponse paced(QByteArray body, qsizetype bytes, std::chrono::milliseconds interval);
    // `status` with `plain` compressed as gzip, announced by "Content-Encoding: gzip" (a body of
    // zeros makes an answer a thousand times larger once decoded).
    static ScriptedResponse gzipped(int status, const QByteArray& plain);
    // The same with each of `parts` compressed as a gzip member of its own, one after the other
    // (a valid gzip answer, which decodes to the parts joined).
    static ScriptedResponse gzippedMembers(int status, const QList<QByteArray>& parts);
    static ScriptedResponse hold();
    static ScriptedResponse closeConnection();
};

// A loopback stand-in for the Messages API (and for anything else spoken over plain HTTP/1.1):
// it listens on 127.0.0.1, records every request and answers each with the next scripted
// response, or with the default response when none is queued. Keep-alive connections, pipelined
// requests and chunked request bodies are understood; TLS is not.
//
// The server lives on the thread that created it and needs that thread's event loop; its
// scripting and inspection functions may be called from any thread.
class FakeMessagesServer : public QObject {
    Q_OBJECT
public:
    explicit FakeMessagesServer(QObject* parent = nullptr);
    ~FakeMessagesServer() override;

    // Listens on 127.0.0.1 on a port the system chooses; false when it cannot.
    bool listen();
    quint16 port() const;
    QUrl baseUrl() const;     // "http://127.0.0.1:<port>"
    QUrl messagesUrl() const; // baseUrl() with the path "/v1/messages"
    // The configuration of a client that reaches this server with the user's own key.
    AnthropicClientConfig directKeyConfig(const QString& key = QStringLiteral("sk-test")) const;

    // Queues the answer of the next unanswered request (answers are used in queue order).
    void enqueue(ScriptedResponse response);
    // The answer used when the queue is empty; initially text("ok").
    void setDefaultResponse(ScriptedResponse response);
    // Computes the answer of each request for which no answer is queued, in place of the default
    // response (a fake with state of its own builds on this). Runs on the server's thread.
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;
    void setHandler(Handler handler);

    // Answers the oldest held request with `response`; false when no request is held.
    bool releaseHeld(ScriptedResponse response);
    qsizetype heldCount() const;

    QList<RecordedRequest> requests() const;
    qsizetype requestCount() const;
    // The newest request; an empty record when there is none.
    RecordedRequest lastRequest() const;
    // Runs the event loop until at least `count` requests have arrived; false on timeout.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

signals:
    // A request arrived and was recorded at `index` of requests().
    void requestReceived(qsizetype index);

private:
    struct Connection {
        QByteArray buffer;
        bool waiting = false; // an answer is held (or the connection is closing): read no further
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void process(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const ScriptedResponse& response, bool closeAfter);
    ScriptedResponse nextResponse(const RecordedRequest& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QList<std::pair<QPointer<QTcpSocket>, bool>> m_held; // socket, close after answering

    mutable QMutex m_mutex; // guards the fields below
    QList<RecordedRequest> m_requests;
    std::deque<ScriptedResponse> m_queue;
    ScriptedResponse m_default;
    Handler m_handler;
};

} // namespace nolari::test
