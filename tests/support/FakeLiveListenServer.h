#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace nolari::test {

// A loopback stand-in for the live-listen transcription service (WebSocket on 127.0.0.1, a
// free port), for tests and benchmarks. It records every connection attempt (request target,
// path, query, headers, frames) and is scripted by the test: what to do with an opening
// request (accept, refuse with an HTTP status, close at once, never answer), what to do on
// CloseStream (answer, send Metadata and close; or ignore it), and what to send when.
//
// Protocol as the service documents it: binary frames carry audio; text frames from the
// client are control messages ({"type":"CloseStream"}, "Finalize", "KeepAlive"); the server
// sends JSON messages ("Results", "Metadata", "SpeechStarted", "UtteranceEnd") and, after
// CloseStream, the last results, one Metadata message and a normal close (1000). A binary
// message of zero bytes is the older way to say CloseStream: the service ends that stream the
// same way (whatever setOnCloseStream() says), and audio sent after it is lost.
//
// With setTranscribeSpeech() it answers the audio itself, as the service would: a final result
// for every stretch of speech it hears on a connection.
//
// The object is used on the thread that created it; waitFor() spins that thread's event loop.
class FakeLiveListenServer : public QObject {
    Q_OBJECT
public:
    // What the server does with an opening request.
    enum class Handshake {
        accept,            // upgrade to a WebSocket
        reject,            // answer with an HTTP error status (setRejectStatus) and close
        rejectAndKeepOpen, // the same answer, keeping the connection open as HTTP/1.1 allows
        closeAtOnce,       // upgrade, then close the WebSocket at once (code 1011)
        stall,             // read the request and answer only on acceptStalled()
    };

    // What the server does when a connection receives CloseStream.
    enum class OnCloseStream {
        flushAndClose, // send the connection's queued replies, one Metadata message, close 1000
        ignore,        // record it and do nothing
    };

    struct Frame {
        bool text = false;
        QByteArray payload; // empty for binary frames when audio payloads are not kept
        qsizetype size = 0;
    };

    // One connection attempt, in order of arrival.
    struct Connection {
        QByteArray method;
        QByteArray target;   // request target exactly as sent (path and query, encoded)
        QString path;        // percent-decoded
        QByteArray rawQuery; // as sent, without "?"
        // Decoded the way a typical server decodes a query: "+" is a space, then UTF-8
        // percent-decoding. A client that does not escape "+" loses it here.
        QList<std::pair<QString, QString>> query;
        QList<std::pair<QByteArray, QByteArray>> headers; // in order, names as sent
        std::optional<QByteArray> authorization;          // nothing when the header is absent

        bool accepted = false; // upgraded to a WebSocket
        bool open = false;     // still open
        QList<Frame> frames;   // every frame received, in order
        int binaryFrames = 0;
        qint64 binaryBytes = 0;
        int closeStreams = 0;
        // Binary messages of zero bytes (each ends the stream).
        int emptyBinaryFrames = 0;
        // The final results sent by setTranscribeSpeech(), in order.
        QStringList transcribed;
        // The close code the client sent when it closed the connection itself.
        std::optional<int> clientCloseCode;

        // The values of one query item, in order.
        QStringList queryValues(const QString& name) const;
        QList<QByteArray> binaryPayloads() const;
        QList<QByteArray> texts() const;
    };

    explicit FakeLiveListenServer(QObject* parent = nullptr);
    ~FakeLiveListenServer() override;

    // Listens on 127.0.0.1 with a free port. False when that fails.
    bool listen();
    // The service goes away: every open connection is dropped without a close frame and the
    // port stops accepting connections. comeBack() listens on the same port again.
    void goAway();
    bool comeBack();
    quint16 port() const;
    // ws://127.0.0.1:<port><path>
    QUrl url(const QString& path = QStringLiteral("/v1/listen")) const;
    // http://127.0.0.1:<port>, a relay base URL that gives ws.
    QUrl httpBase() const;

    // Behaviour for connections that arrive from now on.
    void setHandshake(Handshake handshake);
    // `reason`: the status line's reason phrase; the usual one for the status when empty.
    void setRejectStatus(int status, QByteArray body = QByteArrayLiteral(R"({"err_code":"INVALID_AUTH"})"),
                         QList<std::pair<QByteArray, QByteArray>> headers = {}, QByteArray reason = {});
    void setOnCloseStream(OnCloseStream behaviour);
    // When false, binary frames are counted but their payload is not kept (long audio runs).
    void setKeepAudio(bool keep);
    // While on, each connection's audio (signed 16-bit little-endian PCM, 16 kHz, one channel)
    // is listened to in 20 ms windows: a stretch of windows louder than -40 dBFS, ended by 400 ms
    // of quiet or by the end of the stream, is answered with one final result whose start and
    // duration are the stretch's and whose text says how long it was ("Frase di 2.4 secondi").
    void setTranscribeSpeech(bool on);

    // Connections in order of arrival (refused and stalled ones included).
    int connectionCount() const { return int(m_connections.size()); }
    const Connection& connection(int index) const { return m_connections.at(index).record; }
    // Zero-length binary messages received on every connection so far.
    int emptyBinaryMessages() const;
    int openConnectionCount() const;

    // Sends to an open connection. False when it is not open.
    bool sendText(int index, const QByteArray& message);
    // Sends one text message in frames of at most `frameSize` bytes (Qt's default is 512 kB).
    bool sendTextInFrames(int index, const QByteArray& message, quint64 frameSize);
    bool sendBinary(int index, const QByteArray& data);
    bool sendResult(int index, const QString& transcript, double start, bool isFinal);
    bool sendMetadata(int index);
    // Closes an open connection with a close frame, or drops its TCP connection without one.
    bool close(int index, int code = 1000, const QString& reason = QString());
    bool dropConnection(int index);
    // Completes the opening handshake of a stalled connection. False when it is not stalled.
    bool acceptStalled(int index);
    // Text messages the connection sends when it receives CloseStream, before Metadata.
    void replyOnCloseStream(int index, const QByteArray& message);

    // Messages of the service's protocol.
    static QByteArray resultMessage(const QString& transcript, double start, bool isFinal,
                                    double duration = 1.0);
    static QByteArray metadataMessage();
    static QByteArray speechStartedMessage(double timestamp);
    static QByteArray utteranceEndMessage(double lastWordEnd);

    // Runs the event loop until the condition holds; false after the time-out.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
    bool waitForConnections(int count, int timeoutMs = 5000);

signals:
    void connectionArrived(int index); // opening request read (before the answer)
    void connectionOpened(int index);  // upgraded
    void binaryReceived(int index, const QByteArray& data);
    void textReceived(int index, const QString& message);
    void closeStreamReceived(int index);
    void connectionClosed(int index);

private:
    struct Entry {
        Connection record;
        QByteArray key; // Sec-WebSocket-Key, pairs the upgraded socket with its request
        QPointer<QTcpSocket> tcp;
        QPointer<QWebSocket> socket;
        QList<QByteArray> closeStreamReplies;
        // What setTranscribeSpeech() has heard: the samples seen, a window not yet complete,
        // and the stretch of speech under way.
        qint64 samplesHeard = 0;
        QByteArray partialWindow;
        std::optional<qint64> speechStart;
        qint64 lastLoudEnd = 0;
    };

    void onTcpConnection();
    void onHead(QTcpSocket* tcp);
    void onWebSocket();
    void onText(int index, const QString& message);
    void onBinary(int index, const QByteArray& data);
    // The service's end of a stream (CloseStream, or a binary message of zero bytes).
    void endStream(int index);
    void listenTo(int index, const QByteArray& pcm);
    void sendSpeechEnd(int index);

    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_server = nullptr;
    QList<Entry> m_connections;
    quint16 m_port = 0;
    Handshake m_handshake = Handshake::accept;
    OnCloseStream m_onCloseStream = OnCloseStream::flushAndClose;
    int m_rejectStatus = 401;
    QByteArray m_rejectBody;
    QList<std::pair<QByteArray, QByteArray>> m_rejectHeaders;
    QByteArray m_rejectReason;
    bool m_keepAudio = true;
    bool m_transcribeSpeech = false;
};

} // namespace nolari::test
