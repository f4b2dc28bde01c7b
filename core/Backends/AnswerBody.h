#pragma once

#include "core/Backends/TransferPolicy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace nolari {

// The body of one answer from a service this system does not control, read under two limits:
// the request ends when it stops making progress (TransferPolicy; Qt's transfer timeout only
// measures the gaps between bytes, so a server sending a byte now and then would hold a request
// for ever), and the body ends once it passes `limitBytes` as decoded. gzip (of one member or
// several) and deflate are decoded here as they arrive, a chunk at a time, so that a small
// compressed answer that decodes to gigabytes stops at the ceiling; prepare() asks for them on the
// request and keeps Qt from decoding them itself (Qt would decode each chunk received whole before
// anyone could count it).
//
// Made right after the request is sent, on the reply's thread; lives no longer than the reply.
// After the reply finished: check(), then take().
class AnswerBody : public QObject {
    Q_OBJECT
public:
    // Asks for gzip or deflate answers, to be decoded by an AnswerBody.
    static void prepare(QNetworkRequest& request);

    AnswerBody(QNetworkReply* reply, qint64 limitBytes, TransferPolicy policy);
    ~AnswerBody() override;

    // Raises TransportError (TimeoutError) when the request was cut for lack of progress,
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
    // `count` of bytes moved is now `bytes`: the time is noted when it grew.
    void progressed(qint64& count, qint64 bytes);
    // Cuts the request when it is late, else waits until the next moment it may be.
    void watch();

    QNetworkReply* m_reply;
    qint64 m_limitBytes;
    TransferPolicy m_policy;
    QElapsedTimer m_clock;   // since the request was sent
    QTimer m_watch;          // the next moment the request may be late
    qint64 m_lastMoveMs = 0; // on m_clock
    qint64 m_sent = 0;       // request body bytes written
    qint64 m_received = 0;   // answer bytes received, as they travel (encoded)
    QByteArray m_body;
    std::unique_ptr<Inflater> m_inflater; // for an encoded body, from its headers on
    bool m_headersSeen = false;
    bool m_expired = false;
    bool m_exceeded = false;
    bool m_undecodable = false;
};

} // namespace nolari
