#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace nolari {

// The body of one answer from a service this system does not control, read under two limits:
// the whole request ends once it has taken `deadline`, however its bytes arrive (Qt's transfer
// timeout only measures the gaps between them, so a server sending a byte now and then would hold
// a request for ever), and the body ends once it passes `limitBytes` as decoded. gzip and deflate
// are decoded here as they arrive, a chunk at a time, so that a small compressed answer that
// decodes to gigabytes stops at the ceiling; prepare() asks for them on the request and keeps Qt
// from decoding them itself (Qt would decode each chunk received whole before anyone could count it).
//
// Made right after the request is sent, on the reply's thread; lives no longer than the reply.
// After the reply finished: check(), then take().
class AnswerBody : public QObject {
    Q_OBJECT
public:
    // Asks for gzip or deflate answers, to be decoded by an AnswerBody.
    static void prepare(QNetworkRequest& request);

    AnswerBody(QNetworkReply* reply, qint64 limitBytes, std::chrono::milliseconds deadline);
    ~AnswerBody() override;

    // Raises TransportError (TimeoutError) when the deadline ended the request,
    // AnswerTooLargeError when the body passed the ceiling, TransportError when an encoded body
    // did not decode.
    void check();
    // The whole body, decoded.
    QByteArray take();

private:
    struct Inflater;

    void read();
    void append(QByteArrayView bytes);
    void stop();

    QNetworkReply* m_reply;
    qint64 m_limitBytes;
    QTimer m_deadline;
    QByteArray m_body;
    std::unique_ptr<Inflater> m_inflater; // for an encoded body, from its headers on
    bool m_headersSeen = false;
    bool m_expired = false;
    bool m_exceeded = false;
    bool m_undecodable = false;
};

} // namespace nolari
