/*
 * Runs a local WebSocket server that imitates a live speech-to-text listen endpoint for tests. Raw
 * TCP connections are read in onHead until the HTTP head is complete and recorded as an Entry,
 * then, by the handshake setting, rejected with a scripted HTTP answer, left stalled, or handed to
 * the QWebSocketServer, whose upgraded socket onWebSocket pairs back to the entry by its
 * Sec-WebSocket-Key. An entry's index in m_connections is its identity for every signal and for
 * the send, close and drop methods. Incoming frames are recorded; a CloseStream text or an empty
 * binary frame ends the stream with queued replies, metadata and a normal close, and with
 * transcription on, binary PCM is scanned for loud and quiet spans to send final results.
 */
#include "support/FakeLiveListenServer.h"

#include "support/HttpStatusText.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cmath>

namespace nolari::test {

namespace {

// Largest head accepted before the connection is aborted; also the peek size.
constexpr qsizetype kMaxHead = 64 * 1024;

QString decodeQueryPart(QByteArray part) {
    // Form-style decoding: plus becomes a space before percent-decoding, so "a+b" gives "a b"
    // while "a%2Bb" gives "a+b".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// All values of a repeated name in request order; empty when the name never appears.
QStringList FakeLiveListenServer::Connection::queryValues(const QString& name) const {
    QStringList values;
    for (const auto& [key, value] : query) {
        if (key == name)
            values.append(value);
    }
    return values;
}

QList<QByteArray> FakeLiveListenServer::Connection::binaryPayloads() const {
    QList<QByteArray> payloads;
    for (const Frame& frame : frames) {
        // Payloads are empty unless audio was kept; the real sizes stay in frame.size.
        if (!frame.text)
            payloads.append(frame.payload);
    }
    return payloads;
}

QList<QByteArray> FakeLiveListenServer::Connection::texts() const {
    QList<QByteArray> texts;
    for (const Frame& frame : frames) {
        if (frame.text)
            texts.append(frame.payload);
    }
    return texts;
}

FakeLiveListenServer::FakeLiveListenServer(QObject* parent)
    : QObject(parent), m_tcp(new QTcpServer(this)),
      m_server(
          new QWebSocketServer(QStringLiteral("fake-live-listen"), QWebSocketServer::NonSecureMode, this)),
      m_rejectBody(QByteArrayLiteral(R"({"err_code":"INVALID_AUTH"})")) {
    connect(m_tcp, &QTcpServer::newConnection, this, &FakeLiveListenServer::onTcpConnection);
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeLiveListenServer::onWebSocket);
}

FakeLiveListenServer::~FakeLiveListenServer() {
    // Signals from the sockets are cut first, so sockets closing while QObject tears down its
    // children cannot call back into members already destroyed.
    for (Entry& entry : m_connections) {
        if (entry.socket)
            QObject::disconnect(entry.socket, nullptr, this, nullptr);
        if (entry.tcp)
            QObject::disconnect(entry.tcp, nullptr, this, nullptr);
    }
}

bool FakeLiveListenServer::listen() {
    // Port 0 picks a free port; it is remembered so comeBack can rebind the same one.
    if (!m_tcp->listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_tcp->serverPort();
    return true;
}

void FakeLiveListenServer::goAway() {
    // Stops accepting, drops every open WebSocket and aborts connections still waiting in the
    // handshake; accepted connections that are already closed are left alone.
    m_tcp->close();
    for (int index = 0; index < m_connections.size(); ++index) {
        Entry& entry = m_connections[index];
        if (entry.record.open)
            dropConnection(index);
        else if (!entry.record.accepted && entry.tcp)
            entry.tcp->abort();
    }
}

bool FakeLiveListenServer::comeBack() {
    // Already listening counts as success; otherwise it rebinds the old port, which fails if
    // another socket holds it.
    return m_tcp->isListening() || m_tcp->listen(QHostAddress::LocalHost, m_port);
}

quint16 FakeLiveListenServer::port() const {
    return m_port;
}

QUrl FakeLiveListenServer::url(const QString& path) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path));
}

QUrl FakeLiveListenServer::httpBase() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void FakeLiveListenServer::setHandshake(Handshake handshake) {
    m_handshake = handshake;
}

void FakeLiveListenServer::setRejectStatus(int status, QByteArray body,
                                           QList<std::pair<QByteArray, QByteArray>> headers,
                                           QByteArray reason) {
    m_rejectStatus = status;
    m_rejectBody = std::move(body);
    m_rejectHeaders = std::move(headers);
    m_rejectReason = std::move(reason);
}

void FakeLiveListenServer::setOnCloseStream(OnCloseStream behaviour) {
    m_onCloseStream = behaviour;
}

void FakeLiveListenServer::setTranscribeSpeech(bool on) {
    m_transcribeSpeech = on;
}

void FakeLiveListenServer::setKeepAudio(bool keep) {
    m_keepAudio = keep;
}

// Counts connections currently open; closed and never-accepted ones are excluded.
int FakeLiveListenServer::openConnectionCount() const {
    int count = 0;
    for (const Entry& entry : m_connections)
        count += entry.record.open ? 1 : 0;
    return count;
}

void FakeLiveListenServer::onTcpConnection() {
    // Each pending socket waits for its head and deletes itself on disconnect unless it is handed
    // to the WebSocket server.
    while (QTcpSocket* tcp = m_tcp->nextPendingConnection()) {
        connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] { onHead(tcp); });
        connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
    }
}

void FakeLiveListenServer::onHead(QTcpSocket* tcp) {
    // peek leaves the bytes in the socket so the WebSocket server can read the full handshake
    // itself later; readyRead reruns this until the blank line arrives.
    const QByteArray peeked = tcp->peek(kMaxHead);
    const qsizetype end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        // A head of 64 KiB or more with no blank line is aborted.
        if (peeked.size() >= kMaxHead)
            tcp->abort();
        return;
    }
    // Once the head is complete, later data on this socket no longer reaches onHead.
    QObject::disconnect(tcp, &QTcpSocket::readyRead, this, nullptr);

    Entry entry;
    entry.tcp = tcp;
    Connection& record = entry.record;
    // Lines are split on LF; the request line is trimmed and header lines drop their trailing CR.
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    record.method = requestLine.value(0);
    record.target = requestLine.value(1);
    const qsizetype question = record.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? record.target : record.target.left(question);
    // The path is percent-decoded; the query keeps its raw text in rawQuery plus decoded pairs,
    // duplicates and keys without = included.
    record.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    if (question >= 0) {
        record.rawQuery = record.target.mid(question + 1);
        for (const QByteArray& item : record.rawQuery.split('&')) {
            const qsizetype equals = item.indexOf('=');
            if (equals < 0)
                record.query.append({decodeQueryPart(item), QString()});
            else
                record.query.append(
                    {decodeQueryPart(item.left(equals)), decodeQueryPart(item.mid(equals + 1))});
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or starting with one, are skipped.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        record.headers.append({name, value});
        // Names compare case-insensitively; a repeated header keeps its last value.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            record.authorization = value;
        if (name.compare("Sec-WebSocket-Key", Qt::CaseInsensitive) == 0)
            entry.key = value;
    }

    // The index is assigned before the handshake is decided, so rejected and stalled connections
    // also get a record and a connectionArrived signal.
    const int index = int(m_connections.size());
    m_connections.append(entry);
    emit connectionArrived(index);

    switch (m_handshake) {
    case Handshake::reject:
    case Handshake::rejectAndKeepOpen: {
        // The head is consumed, so no request bytes remain in the socket after the answer.
        tcp->read(end + 4);
        const bool keepOpen = m_handshake == Handshake::rejectAndKeepOpen;
        // A reason set by setRejectStatus wins, else the standard phrase for the status;
        // Content-Length always matches the reject body.
        QByteArray response = "HTTP/1.1 " + QByteArray::number(m_rejectStatus) + ' ' +
                              (m_rejectReason.isEmpty() ? reasonPhrase(m_rejectStatus) : m_rejectReason) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(m_rejectBody.size()) + "\r\n";
        for (const auto& [name, value] : m_rejectHeaders)
            response += name + ": " + value + "\r\n";
        // Connection: close is sent only when the socket is then closed; with rejectAndKeepOpen
        // the socket stays connected.
        response += (keepOpen ? "" : "Connection: close\r\n") + QByteArray("\r\n") + m_rejectBody;
        tcp->write(response);
        if (!keepOpen)
            tcp->disconnectFromHost();
        break;
    }
    case Handshake::stall:
        // The head is recorded and nothing is answered; acceptStalled can hand the socket on
        // later.
        break;
    case Handshake::accept:
    case Handshake::closeAtOnce:
        // The deleteLater link is removed because the WebSocket server now owns the socket's life.
        QObject::disconnect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
        m_server->handleConnection(tcp);
        break;
    }
}

void FakeLiveListenServer::onWebSocket() {
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The key pairs the upgraded socket with the Entry onHead recorded for the same TCP
        // connection; only an entry with no socket yet can match.
        const QByteArray key = socket->request().rawHeader("Sec-WebSocket-Key");
        int index = -1;
        for (int i = 0; i < m_connections.size(); ++i) {
            if (!m_connections[i].socket && m_connections[i].key == key) {
                index = i;
                break;
            }
        }
        // An upgrade with no matching head record is aborted.
        if (index < 0) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Entry& entry = m_connections[index];
        entry.socket = socket;
        entry.record.accepted = true;
        entry.record.open = true;

        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index](const QByteArray& data) { onBinary(index, data); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, index](const QString& message) { onText(index, message); });
        // Runs for closes started by the client and by close or dropConnection alike; the open
        // flag keeps it to one connectionClosed, and the client's code is stored only when the
        // server did not start the close.
        connect(socket, &QWebSocket::disconnected, this, [this, index, socket] {
            Connection& record = m_connections[index].record;
            if (!record.open)
                return;
            record.open = false;
            if (!socket->property("closedByServer").toBool())
                record.clientCloseCode = int(socket->closeCode());
            socket->deleteLater();
            emit connectionClosed(index);
        });

        emit connectionOpened(index);
        // closeAtOnce accepts the upgrade, then closes at once with 1011.
        if (m_handshake == Handshake::closeAtOnce)
            close(index, 1011, QStringLiteral("closed at once"));
    }
}

void FakeLiveListenServer::onText(int index, const QString& message) {
    Connection& record = m_connections[index].record;
    const QByteArray utf8 = message.toUtf8();
    // Every text frame is recorded with its UTF-8 bytes and size before it is interpreted.
    record.frames.append({true, utf8, utf8.size()});
    emit textReceived(index, message);

    const QJsonDocument document = QJsonDocument::fromJson(utf8);
    // Only a JSON object whose type is exactly CloseStream ends the stream; other texts are just
    // recorded.
    if (!document.isObject() ||
        document.object().value(QLatin1String("type")).toString() != QLatin1String("CloseStream"))
        return;
    record.closeStreams += 1;
    emit closeStreamReceived(index);
    // With ignore the CloseStream is counted and signalled, but the connection stays open.
    if (m_onCloseStream == OnCloseStream::ignore)
        return;
    endStream(index);
}

void FakeLiveListenServer::onBinary(int index, const QByteArray& data) {
    Connection& record = m_connections[index].record;
    // Audio bytes are kept only with setKeepAudio on; the size is recorded either way.
    record.frames.append({false, m_keepAudio ? data : QByteArray(), data.size()});
    record.binaryFrames += 1;
    record.binaryBytes += data.size();
    emit binaryReceived(index, data);
    // Frames that arrive after the connection was marked closed are counted but not answered.
    if (!record.open)
        return;
    // An empty binary frame ends the stream just like CloseStream.
    if (data.isEmpty()) {
        record.emptyBinaryFrames += 1;
        endStream(index);
        return;
    }
    if (m_transcribeSpeech)
        listenTo(index, data);
}

void FakeLiveListenServer::endStream(int index) {
    // Speech still open is reported first, then queued replies, metadata and a 1000 close; each
    // send is skipped once the connection is closed.
    if (m_transcribeSpeech)
        sendSpeechEnd(index);
    // exchange empties the queue so each reply goes out at most once.
    const QList<QByteArray> replies = std::exchange(m_connections[index].closeStreamReplies, {});
    for (const QByteArray& reply : replies)
        sendText(index, reply);
    sendMetadata(index);
    close(index, 1000);
}

namespace {

constexpr int kSampleRate = 16000;
// At 16 kHz a window is 320 samples (640 bytes) and the quiet span 6400 samples, that is 20
// windows.
constexpr int kWindowSamples = kSampleRate / 50;   // 20 ms
constexpr int kQuietSamples = kSampleRate * 2 / 5; // 400 ms
// -40 dBFS of a full-scale signed 16-bit sample.
constexpr double kLoudRms = 32768.0 / 100.0;

// Root mean square of little-endian signed 16-bit samples; samples must be positive and bytes must
// hold 2 * samples bytes.
double windowRms(const char* bytes, int samples) {
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 * i]);
        const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Low byte first, assembled unsigned, then read as signed, e.g. bytes 0x00 0x80 give
        // -32768.
        const auto sample = static_cast<qint16>(static_cast<quint16>(low | (high << 8)));
        sum += double(sample) * double(sample);
    }
    return std::sqrt(sum / samples);
}

} // namespace

void FakeLiveListenServer::listenTo(int index, const QByteArray& pcm) {
    Entry& entry = m_connections[index];
    // Audio is buffered until whole windows are present; a partial window waits for the next
    // frame.
    entry.partialWindow += pcm;
    const int windowBytes = kWindowSamples * 2;
    qsizetype offset = 0;
    for (; entry.partialWindow.size() - offset >= windowBytes; offset += windowBytes) {
        // Loud means RMS above 327.68, e.g. a constant sample of 400 is loud and one of 300 quiet.
        const bool loud = windowRms(entry.partialWindow.constData() + offset, kWindowSamples) > kLoudRms;
        const qint64 start = entry.samplesHeard;
        entry.samplesHeard += kWindowSamples;
        if (loud) {
            // Speech starts at the first loud window's first sample; every loud window moves
            // lastLoudEnd to the end of that window.
            if (!entry.speechStart)
                entry.speechStart = start;
            entry.lastLoudEnd = entry.samplesHeard;
        } else if (entry.speechStart && entry.samplesHeard - entry.lastLoudEnd >= kQuietSamples) {
            // After 400 ms of quiet since the last loud window the utterance is reported, e.g.
            // speech ending at sample 3200 is sent once samplesHeard reaches 9600.
            sendSpeechEnd(index);
        }
    }
    // Consumed windows are removed in one step after the loop.
    entry.partialWindow.remove(0, offset);
}

void FakeLiveListenServer::sendSpeechEnd(int index) {
    Entry& entry = m_connections[index];
    if (!entry.speechStart)
        return;
    // Times are seconds from the first sample heard on this connection; start 0 and lastLoudEnd
    // 3200 give duration 0.2 and the text "Frase di 0.2 secondi".
    const double start = double(*entry.speechStart) / kSampleRate;
    const double duration = double(entry.lastLoudEnd - *entry.speechStart) / kSampleRate;
    // Reset before sending, so a failed send still ends this utterance.
    entry.speechStart.reset();
    const QString text = QStringLiteral("Frase di %1 secondi").arg(duration, 0, 'f', 1);
    // Only transcripts actually sent are recorded.
    if (sendText(index, resultMessage(text, start, true, duration)))
        entry.record.transcribed.append(text);
}

bool FakeLiveListenServer::sendText(int index, const QByteArray& message) {
    // Send, close and drop all check the index and the open flag, so stale indexes or closed
    // connections return false without touching a socket.
    if (index < 0 || index >= m_connections.size() || !m_connections[index].record.open)
        return false;
    m_connections[index].socket->sendTextMessage(QString::fromUtf8(message));
    return true;
}

bool FakeLiveListenServer::sendTextInFrames(int index, const QByteArray& message, quint64 frameSize) {
    if (index < 0 || index >= m_connections.size() || !m_connections[index].record.open)
        return false;
    QWebSocket* socket = m_connections[index].socket;
    // The frame size changes only for this message and is restored afterwards, so a message longer
    // than frameSize goes out fragmented.
    const quint64 before = socket->outgoingFrameSize();
    socket->setOutgoingFrameSize(frameSize);
    socket->sendTextMessage(QString::fromUtf8(message));
    socket->setOutgoingFrameSize(before);
    return true;
}

bool FakeLiveListenServer::sendBinary(int index, const QByteArray& data) {
    if (index < 0 || index >= m_connections.size() || !m_connections[index].record.open)
        return false;
    m_connections[index].socket->sendBinaryMessage(data);
    return true;
}

bool FakeLiveListenServer::sendResult(int index, const QString& transcript, double start, bool isFinal) {
    return sendText(index, resultMessage(transcript, start, isFinal));
}

bool FakeLiveListenServer::sendMetadata(int index) {
    return sendText(index, metadataMessage());
}

bool FakeLiveListenServer::close(int index, int code, const QString& reason) {
    if (index < 0 || index >= m_connections.size() || !m_connections[index].record.open)
        return false;
    QWebSocket* socket = m_connections[index].socket;
    // The mark tells the disconnected handler not to record a client close code.
    socket->setProperty("closedByServer", true);
    socket->close(QWebSocketProtocol::CloseCode(code), reason);
    return true;
}

bool FakeLiveListenServer::dropConnection(int index) {
    if (index < 0 || index >= m_connections.size() || !m_connections[index].record.open)
        return false;
    QWebSocket* socket = m_connections[index].socket;
    socket->setProperty("closedByServer", true);
    // Abort ends the TCP connection without a close handshake.
    socket->abort();
    return true;
}

bool FakeLiveListenServer::acceptStalled(int index) {
    if (index < 0 || index >= m_connections.size())
        return false;
    Entry& entry = m_connections[index];
    // Only a connection never accepted and still connected can be handed over, such as one held by
    // Handshake::stall.
    if (entry.record.accepted || !entry.tcp || entry.tcp->state() != QAbstractSocket::ConnectedState)
        return false;
    QTcpSocket* tcp = entry.tcp;
    QObject::disconnect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
    m_server->handleConnection(tcp);
    return true;
}

void FakeLiveListenServer::replyOnCloseStream(int index, const QByteArray& message) {
    // Replies queue per connection and go out in order when its stream ends.
    if (index >= 0 && index < m_connections.size())
        m_connections[index].closeStreamReplies.append(message);
}

QByteArray FakeLiveListenServer::resultMessage(const QString& transcript, double start, bool isFinal,
                                               double duration) {
    // Fixed confidence and no word timings.
    QJsonObject alternative{{QStringLiteral("transcript"), transcript},
                            {QStringLiteral("confidence"), 0.98},
                            {QStringLiteral("words"), QJsonArray()}};
    QJsonObject metadata{{QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                         {QStringLiteral("model_uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    // speech_final always equals is_final and from_finalize is always false; the request and model
    // ids are fresh for every message.
    return compact(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("Results")},
        {QStringLiteral("channel_index"), QJsonArray{0, 1}},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("start"), start},
        {QStringLiteral("is_final"), isFinal},
        {QStringLiteral("speech_final"), isFinal},
        {QStringLiteral("channel"), QJsonObject{{QStringLiteral("alternatives"), QJsonArray{alternative}}}},
        {QStringLiteral("metadata"), metadata},
        {QStringLiteral("from_finalize"), false}});
}

QByteArray FakeLiveListenServer::metadataMessage() {
    // Every field is fixed except request_id, which is fresh for each call.
    return compact(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("Metadata")},
                    {QStringLiteral("transaction_key"), QStringLiteral("deprecated")},
                    {QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                    {QStringLiteral("sha256"), QString(64, u'0')},
                    {QStringLiteral("created"), QStringLiteral("2026-01-01T00:00:00.000Z")},
                    {QStringLiteral("duration"), 0.0},
                    {QStringLiteral("channels"), 1}});
}

QByteArray FakeLiveListenServer::speechStartedMessage(double timestamp) {
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("SpeechStarted")},
                               {QStringLiteral("channel"), QJsonArray{0, 1}},
                               {QStringLiteral("timestamp"), timestamp}});
}

QByteArray FakeLiveListenServer::utteranceEndMessage(double lastWordEnd) {
    return compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("UtteranceEnd")},
                               {QStringLiteral("channel"), QJsonArray{0, 1}},
                               {QStringLiteral("last_word_end"), lastWordEnd}});
}

bool FakeLiveListenServer::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    // Polls the condition while short nested event loops, each quitting after 2 ms, let sockets
    // and timers run; at the deadline the condition is checked once more.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

bool FakeLiveListenServer::waitForConnections(int count, int timeoutMs) {
    return waitFor([this, count] { return connectionCount() >= count; }, timeoutMs);
}

int FakeLiveListenServer::emptyBinaryMessages() const {
    int count = 0;
    for (const Entry& entry : m_connections) {
        // Counts zero-size binary frames over all connections; unlike emptyBinaryFrames this
        // includes frames received after a connection was marked closed.
        for (const Frame& frame : entry.record.frames)
            count += !frame.text && frame.size == 0 ? 1 : 0;
    }
    return count;
}

} // namespace nolari::test
