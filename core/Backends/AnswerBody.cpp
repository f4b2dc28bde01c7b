/*
 * Reads one network answer into memory under a size ceiling and a progress deadline. The reply's
 * signals drive it: progress reports move the last-progress time, metaDataChanged refuses an
 * announced length past the ceiling, and readyRead feeds bytes through append into the body. A
 * single-shot timer calls watch to cut a late request. Each limit that trips sets its flag and
 * aborts the reply; check() turns the flags into errors after the reply finished, and take() hands
 * over the body.
 */
#include "core/Backends/AnswerBody.h"

#include "core/Backends/AnswerSizeLimit.h"
#include "core/Backends/TransportError.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>
#include <zlib.h>

namespace nolari {

// One zlib stream, reading gzip or zlib-wrapped deflate (the two forms the header can tell). A
// gzip body may hold several members one after the other, each its own stream (RFC 1952).
struct AnswerBody::Inflater {
    z_stream stream{};
    bool ready = false;
    bool members = false; // gzip: another member may follow the end of one
    bool fed = false;
    bool ended = false;

    // 15 is zlib's largest window, and adding 32 lets zlib detect a gzip or a zlib header by
    // itself; when initialisation fails, ready stays false and check() reports the body as
    // undecodable.
    explicit Inflater(bool gzip) : members(gzip) { ready = inflateInit2(&stream, 15 + 32) == Z_OK; }
    // Reads the next member, after the end of one.
    bool restart() {
        ended = false;
        return inflateReset(&stream) == Z_OK;
    }
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

void AnswerBody::prepare(QNetworkRequest& request) {
    // Qt decodes an answer only when it chose the encodings itself.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip, deflate"));
}

// Parented to the reply, so it is deleted with it; the first look comes after the shorter of stall
// and grace, and watch() then works out the real deadline.
AnswerBody::AnswerBody(QNetworkReply* reply, qint64 limitBytes, TransferPolicy policy)
    : QObject(reply), m_reply(reply), m_limitBytes(limitBytes), m_policy(policy) {
    m_clock.start();
    m_watch.setSingleShot(true);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &AnswerBody::watch);
    connect(reply, &QNetworkReply::finished, &m_watch, &QTimer::stop);
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this](qint64 sent, qint64) { progressed(m_sent, sent); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { progressed(m_received, received); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        m_lastMoveMs = m_clock.elapsed(); // the answer's header came
        // An announced length past the ceiling is refused before its bytes come.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limitBytes) {
            m_exceeded = true;
            stop();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &AnswerBody::read);
    m_watch.start(std::min(m_policy.stall, m_policy.grace));
}

// Defined here, where Inflater is a complete type, as the unique_ptr deleting it needs.
AnswerBody::~AnswerBody() = default;

void AnswerBody::progressed(qint64& count, qint64 bytes) {
    // Qt reports running totals, so only a larger total counts as progress; a repeated report does
    // not move the moment on.
    if (bytes <= count)
        return;
    count = bytes;
    m_lastMoveMs = m_clock.elapsed();
}

void AnswerBody::watch() {
    if (m_reply->isFinished())
        return;
    const qint64 now = m_clock.elapsed();
    // Worked: stall 30 000 ms, grace 10 000 ms, floor 1000 B/s, last progress at 12 000 ms and 5
    // 000 bytes moved give due = min(42 000, 10 000 + 5 000) = 15 000 ms, so a steady but too slow
    // transfer is cut too.
    qint64 due = m_lastMoveMs + qint64(m_policy.stall.count());
    if (m_policy.floorBytesPerSecond > 0) {
        const qint64 moved = m_sent + m_received;
        due = std::min(due, qint64(m_policy.grace.count()) + moved * 1000 / m_policy.floorBytesPerSecond);
    }
    if (now < due) {
        // Progress since the last look moved the moment on; a timer that fired early lands here too.
        m_watch.start(std::chrono::milliseconds(due - now));
        return;
    }
    m_expired = true;
    stop();
}

void AnswerBody::stop() {
    if (!m_reply->isFinished())
        m_reply->abort();
}

void AnswerBody::read() {
    if (m_expired || m_exceeded || m_undecodable)
        return;
    // The encoding, trimmed and lower-cased, is read once at the first bytes: empty or identity
    // keeps raw bytes, gzip, x-gzip and deflate get an inflater, anything else stops the request
    // as undecodable.
    if (!m_headersSeen) {
        m_headersSeen = true;
        const QByteArray encoding =
            m_reply->rawHeader(QByteArrayLiteral("Content-Encoding")).trimmed().toLower();
        const bool gzip = encoding == "gzip" || encoding == "x-gzip";
        if (gzip || encoding == "deflate") {
            m_inflater = std::make_unique<Inflater>(gzip);
        } else if (!encoding.isEmpty() && encoding != "identity") {
            m_undecodable = true;
            stop();
            return;
        }
    }
    const QByteArray bytes = m_reply->readAll();
    append(bytes);
}

void AnswerBody::append(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    if (!m_inflater) {
        // The ceiling is checked before appending, so the body never holds more than limitBytes.
        if (m_body.size() + bytes.size() > m_limitBytes) {
            m_exceeded = true;
            stop();
            return;
        }
        m_body.append(bytes);
        return;
    }
    z_stream& stream = m_inflater->stream;
    if (!m_inflater->ready || (m_inflater->ended && !m_inflater->members))
        return; // what follows the end of a deflate stream is not part of the body
    // A gzip member ended exactly at the end of the previous chunk: the decoder is reset before
    // this chunk starts the next member.
    if (m_inflater->ended && !m_inflater->restart()) {
        m_undecodable = true;
        stop();
        return;
    }
    m_inflater->fed = true;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    // Output is taken 64 KiB at a time and checked against the ceiling before each append, so a
    // body that decodes to far more than it weighs is refused before it is held.
    char chunk[64 * 1024];
    while (stream.avail_in > 0) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk) - qsizetype(stream.avail_out);
        if (m_body.size() + produced > m_limitBytes) {
            m_exceeded = true;
            stop();
            return;
        }
        m_body.append(chunk, produced);
        if (status == Z_STREAM_END) {
            m_inflater->ended = true;
            // With input left after a gzip member ends, the decoder resets and the loop reads the
            // next member from the same chunk; input left after a deflate stream is dropped.
            if (stream.avail_in == 0 || !m_inflater->members)
                return;
            if (!m_inflater->restart()) {
                m_undecodable = true;
                stop();
                return;
            }
            continue;
        }
        // Z_BUF_ERROR that still produced output is not taken as a failure; the loop goes on with
        // a fresh chunk.
        if (status != Z_OK && !(status == Z_BUF_ERROR && produced > 0)) {
            m_undecodable = true;
            stop();
            return;
        }
    }
}

void AnswerBody::check() {
    // A cut for time or size is reported before decoding is judged, since either abort leaves a
    // partly read body.
    if (m_expired)
        throw TransportError(QNetworkReply::TimeoutError, QStringLiteral("no progress in time"));
    if (m_exceeded)
        throw AnswerTooLargeError(m_limitBytes);
    read(); // what came after the last readyRead
    if (m_exceeded)
        throw AnswerTooLargeError(m_limitBytes);
    // A compressed body is truncated when bytes were fed but its stream never ended while the
    // reply reported no error.
    const bool truncated =
        m_inflater && m_inflater->fed && !m_inflater->ended && m_reply->error() == QNetworkReply::NoError;
    if (m_undecodable || (m_inflater && !m_inflater->ready) || truncated)
        throw TransportError(QNetworkReply::UnknownContentError,
                             QStringLiteral("corpo compresso non decodificabile"));
}

QByteArray AnswerBody::take() {
    // The body is handed over once; a second take gives an empty array.
    return std::exchange(m_body, QByteArray());
}

} // namespace nolari
