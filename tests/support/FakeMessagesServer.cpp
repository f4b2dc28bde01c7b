/*
 * Plays an HTTP/1.1 messages endpoint on the loopback interface for tests. Bytes from each socket
 * collect in that connection's buffer. process() takes whole requests off the front, records them
 * under the mutex, and picks an answer: from the queue first, then from the handler, then the
 * default. A connection marked waiting is not parsed further while its answer is held, paced or
 * closing, so pipelined requests are answered in order. releaseHeld() frees held answers one at a
 * time, and the ScriptedResponse factories build bodies, including gzip members.
 */
#include "support/FakeMessagesServer.h"

#include "support/HttpStatusText.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace nolari::test {

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

enum class Parse { incomplete, complete, invalid };

// Decodes a chunked body starting at `from`; sets `end` past the final chunk and its trailers.
Parse dechunk(const QByteArray& buffer, qsizetype from, QByteArray& body, qsizetype& end) {
    qsizetype pos = from;
    // An incomplete parse keeps the buffer untouched, so the next call decodes from the start
    // again and must rebuild the body from nothing.
    body.clear();
    for (;;) {
        // Walks chunk by chunk. For "5\r\nhello\r\n0\r\n\r\n" from 0: size 5 is read and pos
        // becomes 3, "hello" is taken and pos becomes 10, size 0 moves pos to 13, and the empty
        // line there sets end to 15.
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return Parse::incomplete;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // Chunk extensions after ';' are dropped unread.
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool ok = false;
        // The size is hex; an empty or non-hex size line is invalid.
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::invalid;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers, then an empty line.
            for (;;) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return Parse::incomplete;
                const bool emptyLine = trailerEnd == pos;
                pos = trailerEnd + 2;
                if (emptyLine) {
                    end = pos;
                    return Parse::complete;
                }
            }
        }
        // Waits for the chunk data plus the two bytes after it; those two bytes are skipped, not
        // checked.
        if (buffer.size() < pos + size + 2)
            return Parse::incomplete;
        body += buffer.mid(pos, size);
        pos += size + 2;
    }
}

// Takes one whole request off the front of `buffer`.
Parse takeRequest(QByteArray& buffer, RecordedRequest& request) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return Parse::incomplete;
    // Splitting on '\n' and then chopping a trailing '\r' accepts both CRLF and bare LF inside the
    // head, though the head must still end with CRLF CRLF.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Exactly three space-separated parts are required, so a doubled space in the request line
    // makes it invalid.
    if (requestLine.size() != 3)
        return Parse::invalid;
    // Resets the record so that nothing from an earlier request carries over.
    request = {};
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one starting with a colon, makes the whole request invalid;
        // folded continuation lines are rejected this way.
        if (colon <= 0)
            return Parse::invalid;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    const qsizetype bodyStart = headEnd + 4;
    // Chunked encoding wins over Content-Length when both are present.
    if (const auto encoding = request.header("Transfer-Encoding");
        encoding && encoding->toLower().contains("chunked")) {
        qsizetype end = 0;
        const Parse result = dechunk(buffer, bodyStart, request.body, end);
        if (result == Parse::complete)
            buffer.remove(0, end);
        return result;
    }
    bool ok = true;
    // With no Content-Length the body is empty. With "Content-Length: 5" and 3 bytes after the
    // head, the result is incomplete and the buffer stays as it is.
    const qsizetype length = request.header("Content-Length").value_or("0").trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return Parse::invalid;
    if (buffer.size() < bodyStart + length)
        return Parse::incomplete;
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return Parse::complete;
}

// The gzip form (RFC 1952) of `plain`: qCompress gives a zlib stream (RFC 1950) behind a length;
// its deflate data goes between a gzip header and the CRC-32 and length of `plain`.
QByteArray gzip(const QByteArray& plain) {
    // qCompress prefixes a 4-byte length to a zlib stream. Cutting 4+2 bytes from the front and
    // the 4-byte Adler checksum from the end leaves raw deflate data.
    const QByteArray zlib = qCompress(plain, 9);
    constexpr qsizetype lengthPrefix = 4, zlibHeader = 2, adler = 4;
    const QByteArray deflate =
        zlib.mid(lengthPrefix + zlibHeader, zlib.size() - lengthPrefix - zlibHeader - adler);
    // The CRC table is rebuilt on every call.
    quint32 table[256];
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    // The running CRC is inverted before and after the loop.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : plain)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    // A fixed ten-byte member header; every member this builds begins with the same bytes.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflate;
    const auto appendLittleEndian = [&out](quint32 value) {
        for (int i = 0; i < 4; ++i)
            out += char((value >> (8 * i)) & 0xFF);
    };
    appendLittleEndian(crc);
    // The length field keeps the size modulo 2^32, through the cast.
    appendLittleEndian(quint32(plain.size()));
    return out;
}

QJsonObject messageEnvelope(const QJsonArray& blocks) {
    // The counter is shared by every server in the process, so ids keep rising across tests
    // instead of restarting per server.
    static int counter = 0;
    return QJsonObject{{"id", QStringLiteral("msg_fake_%1").arg(++counter)},
                       {"type", "message"},
                       {"role", "assistant"},
                       {"model", "claude-sonnet-5"},
                       {"content", blocks},
                       {"stop_reason", "end_turn"},
                       {"stop_sequence", QJsonValue::Null},
                       {"usage", QJsonObject{{"input_tokens", 10}, {"output_tokens", 5}}}};
}

} // namespace

QByteArray RecordedRequest::path() const {
    // Splits at the first '?'; nothing is percent-decoded.
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray RecordedRequest::query() const {
    const qsizetype question = target.indexOf('?');
    // Empty both when there is no '?' and when the target ends with one.
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

// Compares names case-insensitively and keeps repeated headers in the order they arrived.
QList<QByteArray> RecordedRequest::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            values.append(value);
    }
    return values;
}

// Only the first matching header counts.
std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::json() const {
    // A body that is not valid JSON, or that holds an array, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

ScriptedResponse ScriptedResponse::text(const QString& text) {
    // Goes through content(), json() and raw(), so the result is a 200 with a compact JSON message
    // envelope.
    return content(QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}});
}

ScriptedResponse ScriptedResponse::content(const QJsonArray& blocks) {
    return json(200, messageEnvelope(blocks));
}

ScriptedResponse ScriptedResponse::json(int status, const QJsonObject& body) {
    return raw(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::raw(int status, QByteArray body, QByteArray contentType) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    // Replaces the headers with Content-Type alone; factories that need more headers append after
    // this.
    response.headers = {{"Content-Type", std::move(contentType)}};
    return response;
}

ScriptedResponse ScriptedResponse::apiError(int status, const QString& type, const QString& message) {
    return json(status,
                QJsonObject{{"type", "error"}, {"error", QJsonObject{{"type", type}, {"message", message}}}});
}

ScriptedResponse ScriptedResponse::quotaExceeded(const QString& kind, qint64 used, qint64 limit) {
    // A flat body with status 402, not the error-object shape that apiError() builds.
    return json(402,
                QJsonObject{{"error", "quota_exceeded"}, {"kind", kind}, {"used", used}, {"limit", limit}});
}

ScriptedResponse ScriptedResponse::trickle(QByteArray body, std::chrono::milliseconds interval) {
    // trickleBytes keeps its default here; respond() sends at least one byte per tick.
    ScriptedResponse response = raw(200, std::move(body));
    response.trickleInterval = interval;
    return response;
}

ScriptedResponse ScriptedResponse::paced(QByteArray body, qsizetype bytes,
                                         std::chrono::milliseconds interval) {
    ScriptedResponse response = trickle(std::move(body), interval);
    response.trickleBytes = bytes;
    return response;
}

ScriptedResponse ScriptedResponse::gzipped(int status, const QByteArray& plain) {
    return gzippedMembers(status, {plain});
}

// Concatenates independent gzip members, one per part. Content-Length comes from the compressed
// size, and Content-Encoding follows Content-Type.
ScriptedResponse ScriptedResponse::gzippedMembers(int status, const QList<QByteArray>& parts) {
    QByteArray members;
    for (const QByteArray& part : parts)
        members += gzip(part);
    ScriptedResponse response = raw(status, members);
    response.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
    return response;
}

// Status and body are unused; releaseHeld() supplies the answer later.
ScriptedResponse ScriptedResponse::hold() {
    ScriptedResponse response;
    response.action = Action::hold;
    return response;
}

// Nothing is written; process() disconnects the socket without answering.
ScriptedResponse ScriptedResponse::closeConnection() {
    ScriptedResponse response;
    response.action = Action::closeConnection;
    return response;
}

FakeMessagesServer::FakeMessagesServer(QObject* parent)
    : QObject(parent), m_default(ScriptedResponse::text(QStringLiteral("ok"))) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeMessagesServer::onNewConnection);
}

FakeMessagesServer::~FakeMessagesServer() {
    for (QTcpSocket* socket : m_connections.keys()) {
        // Disconnecting first keeps abort() from firing the disconnected lambda, which would
        // remove the entry and schedule deleteLater for a socket deleted right here.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool FakeMessagesServer::listen() {
    // Port 0 lets the system pick a free port; port() reads it back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeMessagesServer::port() const {
    return m_server.serverPort();
}

QUrl FakeMessagesServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

QUrl FakeMessagesServer::messagesUrl() const {
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/v1/messages"));
    return url;
}

AnthropicClientConfig FakeMessagesServer::directKeyConfig(const QString& key) const {
    AnthropicClientConfig config = AnthropicClientConfig::directKey(key);
    config.endpoint = messagesUrl();
    return config;
}

void FakeMessagesServer::enqueue(ScriptedResponse response) {
    // The mutex guards the queue, the default, the handler and the records, which request handling
    // reads while tests change them.
    QMutexLocker lock(&m_mutex);
    m_queue.push_back(std::move(response));
}

void FakeMessagesServer::setDefaultResponse(ScriptedResponse response) {
    QMutexLocker lock(&m_mutex);
    m_default = std::move(response);
}

void FakeMessagesServer::setHandler(Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_handler = std::move(handler);
}

bool FakeMessagesServer::releaseHeld(ScriptedResponse response) {
    // Answers the oldest held request whose connection is still open. Dead entries are dropped on
    // the way, and the result is false when none is left.
    while (!m_held.isEmpty()) {
        const auto [socket, closeAfter] = m_held.takeFirst();
        if (!socket || !m_connections.contains(socket))
            continue;
        m_connections[socket].waiting = false;
        respond(socket, response, closeAfter);
        // Unless the connection closes, parsing resumes with any pipelined requests that arrived
        // while this one was held.
        if (!closeAfter)
            process(socket);
        return true;
    }
    return false;
}

qsizetype FakeMessagesServer::heldCount() const {
    qsizetype count = 0;
    for (const auto& entry : m_held) {
        // Counts entries whose socket object still exists, including ones already disconnected but
        // not yet deleted.
        if (entry.first)
            ++count;
    }
    return count;
}

QList<RecordedRequest> FakeMessagesServer::requests() const {
    QMutexLocker lock(&m_mutex);
    // Returns a copy, so later requests do not change what the caller holds.
    return m_requests;
}

qsizetype FakeMessagesServer::requestCount() const {
    QMutexLocker lock(&m_mutex);
    return m_requests.size();
}

RecordedRequest FakeMessagesServer::lastRequest() const {
    QMutexLocker lock(&m_mutex);
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
}

bool FakeMessagesServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) {
    // Spins the event loop until enough requests are recorded; false after the time-out.
    return QTest::qWaitFor([&] { return requestCount() >= count; }, static_cast<int>(timeout.count()));
}

void FakeMessagesServer::onNewConnection() {
    // Drains every pending connection, since one signal can cover several.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Unparented sockets are deleted here, by deleteLater on disconnect or in the destructor,
        // not together with m_server.
        socket->setParent(nullptr);
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Once the entry is gone, later process() and onReadyRead() calls for this socket
            // return at once.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeMessagesServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    process(socket);
}

void FakeMessagesServer::process(QTcpSocket* socket) {
    // Loops so that several requests pipelined in one read are each answered in turn.
    for (;;) {
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->waiting)
            return;
        RecordedRequest request;
        const Parse result = takeRequest(it->buffer, request);
        if (result == Parse::incomplete)
            return;
        if (result == Parse::invalid) {
            // After an invalid request the connection answers 400 and closes, and the rest of its
            // buffer is never parsed.
            it->waiting = true;
            respond(socket, ScriptedResponse::raw(400, "bad request", "text/plain"), true);
            return;
        }
        // The Connection header must equal "close" apart from case; a list such as "keep-alive,
        // close" does not count.
        const bool closeAfter = sameName(request.header("Connection").value_or(QByteArray()), "close");
        qsizetype index = 0;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            index = m_requests.size() - 1;
        }
        // The answer is chosen before requestReceived is emitted, so a slot that enqueues a
        // response affects only the next request.
        const ScriptedResponse response = nextResponse(request);
        emit requestReceived(index);
        it = m_connections.find(socket); // a slot may have changed the connections
        if (it == m_connections.end())
            return;
        switch (response.action) {
        case ScriptedResponse::Action::answer:
            respond(socket, response, closeAfter);
            // A keep-alive answer goes round the loop again for the next buffered request.
            if (closeAfter)
                return;
            break;
        case ScriptedResponse::Action::hold:
            // Stops parsing this connection until releaseHeld() answers it.
            it->waiting = true;
            m_held.append({socket, closeAfter});
            return;
        case ScriptedResponse::Action::closeConnection:
            it->waiting = true;
            socket->disconnectFromHost();
            return;
        }
    }
}

void FakeMessagesServer::respond(QTcpSocket* socket, const ScriptedResponse& response, bool closeAfter) {
    // Each answer carries a status line built from reasonPhrase().
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || sameName(name, "Content-Length");
    }
    // A scripted Content-Length is kept as it is, even if it does not match the body; otherwise
    // the real body size is used.
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // A paced answer keeps its connection to itself, which closes once the body is out.
    if (closeAfter || response.trickleInterval)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (response.trickleInterval) {
        socket->write(head);
        // Marking the connection waiting stops further pipelined requests from being parsed while
        // the body trickles out.
        m_connections[socket].waiting = true;
        // A few bytes per interval; the timer goes with the socket.
        auto* timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, socket,
                [socket, timer, body = response.body, step = qMax<qsizetype>(1, response.trickleBytes),
                 sent = qsizetype(0)]() mutable {
                    // With a 10-byte body and trickleBytes 4, the ticks send 4, 4 and 2 bytes; the
                    // next tick stops the timer and disconnects.
                    if (sent >= body.size()) {
                        timer->stop();
                        socket->disconnectFromHost();
                        return;
                    }
                    const qsizetype count = qMin(step, body.size() - sent);
                    socket->write(body.constData() + sent, count);
                    sent += count;
                });
        timer->start(*response.trickleInterval);
        return;
    }
    socket->write(head + response.body);
    if (closeAfter) {
        m_connections[socket].waiting = true;
        // disconnectFromHost() closes only after pending writes go out, so the answer reaches the
        // client first.
        socket->disconnectFromHost();
    }
}

ScriptedResponse FakeMessagesServer::nextResponse(const RecordedRequest& request) {
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        // Queued answers come first in FIFO order, then the handler, then the default. The handler
        // is copied under the lock so that it can be called without holding it.
        if (!m_queue.empty()) {
            ScriptedResponse response = std::move(m_queue.front());
            m_queue.pop_front();
            return response;
        }
        if (!m_handler)
            return m_default;
        handler = m_handler;
    }
    // Outside the lock: the handler may take its time (a database round trip).
    return handler(request);
}

} // namespace nolari::test
