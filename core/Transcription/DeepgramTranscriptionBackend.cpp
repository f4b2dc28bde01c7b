/*
 * Runs one call's live transcription: the object on its own thread decides when each speaker's
 * socket is opened, and a worker thread owns the sockets. stream() marks speakers active and
 * starts openSocket, which awaits the authorization and queues connectSocket on the worker. Every
 * end of a socket, whether a failed handshake, a refused upgrade or a dropped link, goes through
 * onEnded into attemptFailed, which picks refusal, a relay-limited wait, a back-off reconnect or
 * the end of the stream. Socket ids tie the worker's connections to the locked per-speaker state,
 * so events from a socket the speaker no longer holds are dropped.
 */
#include "core/Transcription/DeepgramTranscriptionBackend.h"

#include "core/Backends/ProxyError.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Transcription/DeepgramResults.h"
#include "core/Transcription/DeepgramURL.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace nolari {

namespace {

// The order in which stream() queues the speakers' first attempts.
constexpr Speaker kSpeakers[] = {Speaker::me, Speaker::remote};

const QString kKeyRefused =
    QStringLiteral("Trascrizione ferma: Deepgram ha rifiutato la chiave API. Controllala in Impostazioni.");
const QString kAccessRefused =
    QStringLiteral("Trascrizione ferma: il server Nolari non ha accettato il tuo accesso. Accedi di nuovo.");
const QString kCreditUsedUp =
    QStringLiteral("Trascrizione ferma: il credito del tuo account Deepgram è esaurito.");

// The status of a refused upgrade: Qt tells it only in the error text ("... Unhandled http
// status code: 401 (Unauthorized).").
std::optional<int> refusedUpgradeStatus(const QString& errorText) {
    // Example: "... Unhandled http status code: 402 (Payment Required)." gives 402; a text without
    // such a code gives nothing, which endingOfUpgrade treats as an ordinary failure.
    static const QRegularExpression pattern(QStringLiteral("status code: (\\d{3})\\b"));
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

// The relay's refusal because the account has as many sockets open as it may: its status line
// "429 Too Many Sockets; Retry-After: <seconds>", as Qt quotes it in the error text (Qt reports no
// header of a refused upgrade). The wait is kept between 1 s and 5 min whatever the relay says.
std::optional<std::chrono::seconds> socketLimitWait(const QString& errorText) {
    static const QRegularExpression pattern(
        QStringLiteral("status code: 429 \\(Too Many Sockets; Retry-After: (\\d{1,9})\\)"));
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    // Example: Retry-After: 0 waits 1 s and Retry-After: 600 waits 300 s; a 429 status line
    // without the Retry-After part does not match and gives nothing.
    return std::chrono::seconds(std::clamp(match.captured(1).toLongLong(), 1LL, 300LL));
}

// The relay's close when the monthly limit runs out during a call: policy violation, with the
// quota refusal as the reason.
std::optional<QString> refusalOfClose(const QWebSocket* socket) {
    // Only close code 1008 qualifies; any other close, or a 1008 whose reason is not a quota
    // refusal, is an ordinary failure that is retried.
    if (socket->closeCode() != QWebSocketProtocol::CloseCodePolicyViolated)
        return std::nullopt;
    const std::optional<ProxyError> quota = ProxyError::parseQuota(socket->closeReason());
    if (!quota)
        return std::nullopt;
    return quota->description();
}

// Checked on the Authorization value before it becomes a raw header, where a CR or LF would end
// the header line early.
bool hasLineBreakOrNul(const QString& value) {
    for (QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    }
    return false;
}

QString endDescription(const QWebSocket* socket) {
    // A socket error wins; otherwise the text is built from the close code and any reason, e.g.
    // "close code 1011 (reason)".
    if (socket->error() != QAbstractSocket::UnknownSocketError)
        return socket->errorString();
    QString text = QStringLiteral("close code %1").arg(int(socket->closeCode()));
    if (!socket->closeReason().isEmpty())
        text += QStringLiteral(" (%1)").arg(socket->closeReason());
    return text;
}

qint64 shifted(qint64 startMs, qint64 offsetMs) {
    // Saturates at the largest qint64 instead of overflowing; the only caller, onText, clamps the
    // offset at 0, so it is never negative.
    if (offsetMs > 0 && startMs > std::numeric_limits<qint64>::max() - offsetMs)
        return std::numeric_limits<qint64>::max();
    return startMs + offsetMs;
}

} // namespace

DeepgramTranscriptionBackend::DeepgramTranscriptionBackend(DeepgramClientConfig config, QString language,
                                                           QStringList keyterms, int sampleRate,
                                                           ReconnectPolicy reconnectPolicy, Options options,
                                                           QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_language(std::move(language)),
      m_keyterms(std::move(keyterms)), m_sampleRate(sampleRate), m_reconnectPolicy(reconnectPolicy),
      m_options(std::move(options)) {
    // The worker has no parent, so it can be moved to the thread. It is the context of every
    // queued call and socket signal handled on the sockets' thread, and the destructor deletes it
    // only after that thread has stopped.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("LiveTranscriptionSockets"));
    m_thread.start();
}

DeepgramTranscriptionBackend::DeepgramTranscriptionBackend(QString apiKey, QString language,
                                                           QStringList keyterms, int sampleRate,
                                                           ReconnectPolicy reconnectPolicy, Options options,
                                                           QObject* parent)
    : DeepgramTranscriptionBackend(DeepgramClientConfig::directKey(std::move(apiKey)), std::move(language),
                                   std::move(keyterms), sampleRate, reconnectPolicy, std::move(options),
                                   parent) {}

DeepgramTranscriptionBackend::~DeepgramTranscriptionBackend() {
    std::shared_ptr<LiveSegmentStream> stream;
    bool sendCloseStream = false;
    {
        std::lock_guard lock(m_mutex);
        // Setting m_closing and clearing every socket id under the lock makes pending openSocket
        // coroutines, reconnect waits and late socket events stop at their next check.
        m_closing = true;
        if (!m_didFinish) {
            m_didFinish = true;
            sendCloseStream = true;
            stream = std::move(m_stream);
        }
        for (SpeakerState& speaker : m_speakers) {
            speaker.socketId = 0;
            speaker.active = false;
        }
    }
    if (stream)
        stream->finish();
    // Blocks until the worker thread has closed and deleted every socket, so no handler outlives
    // the members it uses; the thread is stopped only afterwards.
    QMetaObject::invokeMethod(
        m_worker, [this, sendCloseStream] { closeAllForDestruction(sendCloseStream); },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

std::shared_ptr<LiveSegmentStream> DeepgramTranscriptionBackend::stream() {
    auto stream = LiveSegmentStream::create();
    std::shared_ptr<LiveSegmentStream> replaced;
    std::vector<Speaker> toOpen;
    bool finished = false;
    {
        std::lock_guard lock(m_mutex);
        // After finish or during destruction the caller still gets a stream, already ended, so a
        // reader sees its end rather than waiting forever.
        if (m_closing || m_didFinish) {
            finished = true;
        } else {
            // A second call replaces the stream: the old one is finished, and later segments and
            // link changes go only to the new one.
            replaced = std::exchange(m_stream, stream);
            for (Speaker speaker : kSpeakers) {
                // Speakers already trying keep their attempt and refused speakers stay closed.
                // Marking the others active under the lock keeps two concurrent calls from opening
                // one speaker twice.
                if (!state(speaker).active && !state(speaker).refused) {
                    state(speaker).active = true;
                    toOpen.push_back(speaker);
                }
            }
        }
    }
    if (finished) {
        stream->finish();
        return stream;
    }
    if (replaced)
        replaced->finish();
    // AutoConnection runs openSocket at once on the object's thread and queues it there from any
    // other thread, because the authorization provider must run on that thread.
    for (Speaker speaker : toOpen)
        QMetaObject::invokeMethod(
            this, [this, speaker] { openSocket(speaker); }, Qt::AutoConnection);
    return stream;
}

void DeepgramTranscriptionBackend::send(const QByteArray& pcm16k, Speaker channel) {
    // The service reads a zero-length binary message as the end of the audio.
    if (pcm16k.isEmpty())
        return;
    // The time is taken when the chunk is handed over. The speaker's first such time is the origin
    // of its timeline even if no socket exists yet and the chunk is dropped.
    const qint64 at = nowMs();
    quint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        SpeakerState& speaker = state(channel);
        if (!speaker.audioStartMs)
            speaker.audioStartMs = at;
        id = speaker.socketId;
    }
    if (id == 0)
        return;
    // The chunk is copied into the lambda because the worker sends it later; sendFrame looks the
    // id up again and drops the chunk if that socket has ended meanwhile.
    QMetaObject::invokeMethod(
        m_worker, [this, id, at, chunk = pcm16k] { sendFrame(id, false, chunk, at); }, Qt::QueuedConnection);
}

void DeepgramTranscriptionBackend::finish() {
    std::vector<quint64> ids;
    {
        std::lock_guard lock(m_mutex);
        // A second finish(), or one after finishStream(), does nothing.
        if (m_didFinish)
            return;
        m_closing = true;
        for (const SpeakerState& speaker : m_speakers) {
            if (speaker.socketId != 0)
                ids.push_back(speaker.socketId);
        }
    }
    // With no socket held (all failed, waiting to reconnect or still authorising) the stream ends
    // at once; a reconnect wait or an authorization that completes later sees m_closing and stops.
    if (ids.empty()) {
        finishStream();
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [this, ids] {
            // A socket still in its handshake keeps CloseStream in its pending frames and sends it
            // after the audio queued before it.
            for (quint64 id : ids)
                sendFrame(id, true, QByteArray(closeStreamMessage));
            // A precise timer: Qt's default one may end a 2 s grace up to 100 ms early.
            QTimer::singleShot(m_options.finishGrace, Qt::PreciseTimer, m_worker, [this] { finishStream(); });
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> DeepgramTranscriptionBackend::openSocket(Speaker speaker) {
    // The object may be destroyed while the coroutine waits for the authorization; this guard is
    // checked before any member is touched after the wait.
    QPointer<DeepgramTranscriptionBackend> self(this);
    {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_didFinish) {
            state(speaker).active = false;
            co_return;
        }
    }

    // The local copy lives in the coroutine frame, so the callable stays alive while its task is
    // awaited.
    DeepgramClientConfig::AuthorizationProvider provider = m_config.authorization;
    std::optional<QString> authorization;
    QString failure;
    if (provider) {
        try {
            authorization = co_await provider();
        } catch (const std::exception& error) {
            // A provider that throws becomes a failed attempt with the exception's text, retried
            // with back-off like a network failure.
            failure = errorText(error);
        }
    }
    if (!self)
        co_return;
    {
        // Checked again because finish() or the destructor may have run during the wait.
        std::lock_guard lock(m_mutex);
        if (m_closing || m_didFinish) {
            state(speaker).active = false;
            co_return;
        }
    }
    if (failure.isEmpty() && authorization && hasLineBreakOrNul(*authorization))
        failure = QStringLiteral("l'intestazione Authorization contiene CR, LF o NUL");
    if (!failure.isEmpty()) {
        writeLine(
            QStringLiteral("[Nolari] Deepgram %1: autorizzazione non valida, connessione non aperta: %2")
                .arg(rawValue(speaker), failure));
        // Socket id 0 skips the ownership check in attemptFailed, since no socket was created for
        // this attempt.
        attemptFailed(speaker, 0);
        co_return;
    }

    // The request is built on the object's thread and handed to the worker by value.
    QNetworkRequest request(DeepgramURL::make(m_config.base, m_sampleRate, m_language, m_keyterms));
    if (authorization)
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization->toUtf8());
    QMetaObject::invokeMethod(
        m_worker, [this, speaker, request] { connectSocket(speaker, request); }, Qt::QueuedConnection);
}

void DeepgramTranscriptionBackend::reconnectDue(Speaker speaker) {
    {
        std::lock_guard lock(m_mutex);
        // The speaker stayed active through the wait, so no other attempt was started for it;
        // after finish the wait only clears that flag.
        if (m_closing || m_didFinish) {
            state(speaker).active = false;
            return;
        }
    }
    openSocket(speaker);
}

void DeepgramTranscriptionBackend::attemptFailed(Speaker speaker, quint64 socketId, Ending ending) {
    const std::optional<QString>& refusal = ending.refusal;
    enum class Next { nothing, finishStream, reconnect, refuse, waitForPlace };
    Next next = Next::nothing;
    double wait = 0;
    int attempt = 0;
    {
        std::lock_guard lock(m_mutex);
        SpeakerState& current = state(speaker);
        // A failure with a socket id counts only if the speaker still holds that socket. After
        // finishStream or cancelSockets the id is 0, so late ends of old sockets are ignored here.
        if (socketId != 0) {
            if (current.socketId != socketId)
                return; // a socket the backend no longer holds
            current.socketId = 0;
        }
        if (m_didFinish) {
            current.active = false;
        } else if (m_closing) {
            current.active = false;
            bool anySocket = false;
            for (const SpeakerState& each : m_speakers)
                anySocket = anySocket || each.socketId != 0;
            if (!anySocket)
                next = Next::finishStream;
        } else if (refusal) {
            current.active = false;
            current.refused = true;
            next = Next::refuse;
        } else if (ending.retryAfter) {
            next = Next::waitForPlace; // the back-off's count stays as it was
        } else {
            // Past the back-off the speaker keeps trying at the longest wait until the call ends.
            attempt = current.reconnectAttempts + 1;
            // Once delay() gives nothing for an attempt, that attempt and every later one wait
            // maxDelay; the stored counter stops at INT_MAX rather than overflowing.
            wait = m_reconnectPolicy.delay(attempt).value_or(m_reconnectPolicy.maxDelay);
            if (current.reconnectAttempts < std::numeric_limits<int>::max())
                current.reconnectAttempts = attempt;
            next = Next::reconnect;
        }
    }

    if (next == Next::refuse) {
        writeLine(QStringLiteral("[Nolari] Deepgram %1: rifiutato dal servizio, nessun altro tentativo")
                      .arg(rawValue(speaker)));
        tell(speaker, LinkStatus::refused, *refusal);
        return;
    }
    if (next == Next::waitForPlace) {
        writeLine(QStringLiteral("[Nolari] Deepgram %1: limite di socket del relay, reconnect tra %2s")
                      .arg(rawValue(speaker))
                      .arg(ending.retryAfter->count()));
        tell(speaker, LinkStatus::connecting, ProxyError::socketLimitReached());
        scheduleReconnect(speaker, *ending.retryAfter);
        return;
    }
    // Every other outcome shows the speaker as connecting again; tell() drops the repeat when that
    // status with an empty reason was already told.
    tell(speaker, LinkStatus::connecting);
    switch (next) {
    case Next::nothing:
    case Next::refuse:
    case Next::waitForPlace:
        break;
    case Next::finishStream:
        finishStream();
        break;
    case Next::reconnect:
        writeLine(QStringLiteral("[Nolari] Deepgram %1: reconnect tra %2s (tentativo %3)")
                      .arg(rawValue(speaker), reconnectWaitText(wait))
                      .arg(attempt));
        // Seconds to whole milliseconds, negatives as 0: a 1.5 s wait becomes 1500 ms.
        scheduleReconnect(speaker, std::chrono::milliseconds(std::llround(std::max(0.0, wait) * 1000.0)));
        break;
    }
}

void DeepgramTranscriptionBackend::scheduleReconnect(Speaker speaker, std::chrono::milliseconds wait) {
    // attemptFailed also runs on the worker thread (from onEnded), so the wait is started on the
    // object's own thread, where reconnectDue and the authorization provider run.
    QMetaObject::invokeMethod(
        this,
        [this, speaker, wait] {
            QPointer<DeepgramTranscriptionBackend> self(this);
            // The guard covers a custom scheduler that holds `due` past the backend's lifetime;
            // the default timer has this object as context and is dropped with it.
            auto due = [self, speaker] {
                if (self)
                    self->reconnectDue(speaker);
            };
            if (m_options.schedule)
                m_options.schedule(wait, std::move(due));
            else
                QTimer::singleShot(wait, Qt::PreciseTimer, this, std::move(due));
        },
        Qt::AutoConnection);
}

void DeepgramTranscriptionBackend::tell(Speaker speaker, LinkStatus status, const QString& reason) {
    std::shared_ptr<LiveSegmentStream> stream;
    {
        std::lock_guard lock(m_mutex);
        SpeakerState& current = state(speaker);
        // Repeats are dropped, so failures that follow each other without an opening put one
        // connecting change into the stream, not one per attempt.
        if (current.told == status && current.toldReason == reason)
            return;
        current.told = status;
        current.toldReason = reason;
        stream = m_stream;
    }
    if (stream)
        stream->pushLink(LinkChange{speaker, status, reason});
}

DeepgramTranscriptionBackend::Ending
DeepgramTranscriptionBackend::endingOfUpgrade(const QString& errorText) const {
    Ending ending;
    const std::optional<int> status = refusedUpgradeStatus(errorText);
    // Example: 403 through the relay is the account refusal and 403 with a key is the key refusal.
    // A 429 without the relay, a 429 not matching the socket-limit text, or any other status or
    // none leaves both fields empty: an ordinary back-off failure.
    if (status == 401 || status == 403)
        ending.refusal = m_config.viaRelay ? kAccessRefused : kKeyRefused;
    else if (status == 402)
        ending.refusal = m_config.viaRelay
                             ? ProxyError::quotaExceeded(QStringLiteral("transcription"), 0, 0).description()
                             : std::optional<QString>(kCreditUsedUp);
    else if (status == 429 && m_config.viaRelay)
        ending.retryAfter = socketLimitWait(errorText);
    return ending;
}

void DeepgramTranscriptionBackend::finishStream() {
    std::shared_ptr<LiveSegmentStream> stream;
    bool hadSockets = false;
    {
        std::lock_guard lock(m_mutex);
        // Runs at most once, whether reached from finish() with no sockets, from the grace timer
        // or from the last socket ending while closing.
        if (m_didFinish)
            return;
        m_didFinish = true;
        for (SpeakerState& speaker : m_speakers) {
            hadSockets = hadSockets || speaker.socketId != 0;
            speaker.socketId = 0;
            speaker.active = false;
        }
        stream = std::move(m_stream);
    }
    // Sockets still held are cancelled on the worker: directly when the grace timer fires there,
    // queued when called from another thread.
    if (hadSockets)
        QMetaObject::invokeMethod(
            m_worker, [this] { cancelSockets(); }, Qt::AutoConnection);
    if (stream)
        stream->finish();
}

void DeepgramTranscriptionBackend::writeLine(const QString& line) const {
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    logLine(line);
}

qint64 DeepgramTranscriptionBackend::nowMs() const {
    if (m_options.monotonicMs)
        return m_options.monotonicMs();
    // send() and onConnected both read this clock, so socket and speaker times share one timeline.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- worker thread ----

void DeepgramTranscriptionBackend::connectSocket(Speaker speaker, QNetworkRequest request) {
    quint64 id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing || m_didFinish) {
            state(speaker).active = false; // dropped before it was ever opened
            return;
        }
        // Ids start at 1 and only grow, so 0 can mean no socket and no later socket reuses an id.
        id = m_nextSocketId++;
        state(speaker).socketId = id;
    }

    // Parented to the worker, so the socket lives on the worker thread and is deleted with it at
    // the latest.
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_worker);
    // Qt's own limits are about 2 GB: one message from the service could take the memory.
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageBytes);
    // The connection is recorded before open(), since open() may report an error at once and
    // onEnded must find it.
    Connection& connection = m_connections[id];
    connection.socket = socket;
    connection.speaker = speaker;

    auto* handshakeTimer = new QTimer(socket);
    handshakeTimer->setSingleShot(true);
    // The timer is a child of the socket and is found again by this name when the socket opens or
    // ends.
    handshakeTimer->setObjectName(QStringLiteral("handshakeTimer"));
    connect(handshakeTimer, &QTimer::timeout, m_worker,
            [this, id] { onEnded(id, QStringLiteral("handshake scaduto")); });
    // Handlers capture the id, not the map entry, and look it up on each call, so an ended
    // socket's late signals do nothing.
    connect(socket, &QWebSocket::connected, m_worker, [this, id] { onConnected(id); });
    connect(socket, &QWebSocket::textMessageReceived, m_worker,
            [this, id](const QString& message) { onText(id, message); });
    connect(socket, &QWebSocket::disconnected, m_worker, [this, id, socket] {
        onEnded(id, endDescription(socket), Ending{refusalOfClose(socket), {}});
    });
    // Any error before the socket is open ends the attempt: some failures (an unusable URL) are
    // reported with the socket idle, and a refused upgrade (401, 402, 429, 503...) from a server
    // that keeps the HTTP connection open leaves the socket connecting until the handshake time
    // runs out. Errors of an open socket are followed by its disconnection.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_worker,
            [this, id, socket] {
                const auto it = m_connections.find(id);
                // An error while open is left to the disconnected handler, so one end is not
                // counted twice.
                if (socket->state() == QAbstractSocket::UnconnectedState ||
                    (it != m_connections.end() && !it->second.open))
                    onEnded(id, socket->errorString(), endingOfUpgrade(socket->errorString()));
            });

    handshakeTimer->start(m_options.handshakeTimeout);
    socket->open(request); // may end the connection at once: `connection` is not used after this
}

void DeepgramTranscriptionBackend::onConnected(quint64 id) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& connection = it->second;
    connection.open = true;
    // Stopping the timer keeps it from ending a socket that has opened.
    if (auto* timer = connection.socket->findChild<QTimer*>(QStringLiteral("handshakeTimer")))
        timer->stop();

    connection.openedMs = nowMs();
    // Only the speaker's very first opening is kept; onText falls back to it for a speaker that
    // never gave audio.
    std::optional<qint64>& firstOpen = m_firstOpenMs[static_cast<size_t>(connection.speaker)];
    if (!firstOpen)
        firstOpen = connection.openedMs;

    // Frames held during the handshake go out in the order given, so audio is sent before a queued
    // CloseStream.
    auto pending = std::move(connection.pending);
    connection.pending.clear();
    for (auto& [text, payload] : pending) {
        if (text)
            connection.socket->sendTextMessage(QString::fromUtf8(payload));
        else
            connection.socket->sendBinaryMessage(payload);
    }
    tell(connection.speaker, LinkStatus::open);
}

void DeepgramTranscriptionBackend::onText(quint64 id, const QString& message) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    const Connection& connection = it->second;
    std::optional<LiveSegment> segment = parseSegment(message.toUtf8(), connection.speaker);
    if (!segment)
        return;

    std::shared_ptr<LiveSegmentStream> stream;
    std::optional<qint64> speakerStartMs;
    {
        std::lock_guard lock(m_mutex);
        // Any parsed result shows the link works, so the speaker's back-off starts over from the
        // first attempt.
        state(segment->speaker).reconnectAttempts = 0;
        stream = m_stream;
        speakerStartMs = state(segment->speaker).audioStartMs;
    }
    // The service counts from the first audio the socket carried.
    const qint64 socketStartMs = connection.firstAudioMs.value_or(connection.openedMs);
    const qint64 originMs =
        speakerStartMs.value_or(m_firstOpenMs[static_cast<size_t>(segment->speaker)].value_or(socketStartMs));
    // Example: the speaker's first chunk at 1000 ms and this socket's first audio at 5000 ms give
    // an offset of 4000, so a result the service puts at 1500 ms is pushed at 5500 ms.
    segment->startMs = shifted(segment->startMs, std::max<qint64>(0, socketStartMs - originMs));
    if (stream)
        stream->push(std::move(*segment));
}

void DeepgramTranscriptionBackend::onEnded(quint64 id, const QString& description, Ending ending) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    // Erased first, so the other signals of the same end (an error then disconnected, or the
    // timer) find nothing and return.
    Connection connection = std::move(it->second);
    m_connections.erase(it);

    // Handlers are disconnected before abort() so its signals do not re-enter onEnded.
    QObject::disconnect(connection.socket, nullptr, m_worker, nullptr);
    if (auto* timer = connection.socket->findChild<QTimer*>(QStringLiteral("handshakeTimer")))
        QObject::disconnect(timer, nullptr, m_worker, nullptr);
    if (connection.socket->state() != QAbstractSocket::UnconnectedState)
        connection.socket->abort();
    // deleteLater, because this may run inside one of the socket's own signals.
    connection.socket->deleteLater();

    writeLine(QStringLiteral("[Nolari] Deepgram receive closed on %1: %2")
                  .arg(rawValue(connection.speaker), description));
    attemptFailed(connection.speaker, id, std::move(ending));
}

void DeepgramTranscriptionBackend::sendFrame(quint64 id, bool text, const QByteArray& payload, qint64 at) {
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& connection = it->second;
    // Only binary audio marks the socket's first audio; the CloseStream text does not.
    if (!text && !connection.firstAudioMs)
        connection.firstAudioMs = at;
    if (!connection.open) {
        connection.pending.emplace_back(text, payload);
        return;
    }
    if (text)
        connection.socket->sendTextMessage(QString::fromUtf8(payload));
    else
        connection.socket->sendBinaryMessage(payload);
}

void DeepgramTranscriptionBackend::cancelSockets() {
    // Ids are copied first because onEnded erases entries while the loop runs.
    std::vector<quint64> ids;
    for (const auto& [id, connection] : m_connections)
        ids.push_back(id);
    for (quint64 id : ids) {
        auto it = m_connections.find(id);
        if (it == m_connections.end())
            continue;
        // An open socket is closed with 1001; its disconnected signal then reaches attemptFailed,
        // which ignores it because finishStream already cleared the speaker's socket id.
        if (it->second.open)
            it->second.socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        else
            onEnded(id, QStringLiteral("connessione annullata"));
    }
}

void DeepgramTranscriptionBackend::closeAllForDestruction(bool sendCloseStream) {
    for (auto& [id, connection] : m_connections) {
        QWebSocket* socket = connection.socket;
        // Disconnected first, so no handler runs on a backend being destroyed.
        QObject::disconnect(socket, nullptr, m_worker, nullptr);
        if (connection.open) {
            if (sendCloseStream)
                socket->sendTextMessage(QString::fromLatin1(closeStreamMessage));
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            // flush() pushes the CloseStream and close frames out before the socket is deleted.
            socket->flush();
        } else {
            socket->abort();
        }
        // Deleted at once rather than later, since the worker thread stops right after this
        // returns.
        delete socket;
    }
    m_connections.clear();
}

} // namespace nolari
