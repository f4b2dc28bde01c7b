#pragma once

#include "core/Transcription/DeepgramClientConfig.h"
#include "core/Transcription/ReconnectPolicy.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

class QWebSocket;

namespace nolari {

// Timing and diagnostics of DeepgramTranscriptionBackend; the defaults are the product's.
struct DeepgramBackendOptions {
    // How long finish() waits for the sockets to close before ending the stream.
    std::chrono::milliseconds finishGrace{2000};
    // How long an opening handshake may take before the attempt counts as failed.
    std::chrono::milliseconds handshakeTimeout{60000};
    // Monotonic clock of the startMs timeline, in milliseconds; a steady clock when empty.
    std::function<qint64()> monotonicMs;
    // Receives the console lines (from any thread); logLine() when empty.
    std::function<void(const QString&)> log;
    // Runs `due` after `wait` on the backend's thread (the wait before a socket is opened again); a
    // precise single-shot timer when empty. `due` does nothing once the backend is gone.
    std::function<void(std::chrono::milliseconds wait, std::function<void()> due)> schedule;
};

// The live-listen service of one call: one WebSocket per speaker, each speaker's PCM chunks as
// binary frames on its own socket, the JSON results of both sockets parsed into one stream of
// segments tagged with the socket's speaker. A failed socket is reopened with back-off and, once
// the back-off's attempts are used up, at its longest wait for as long as the call lasts. Only a
// refusal that retrying cannot mend ends a speaker's attempts: the key or the account refused
// (401, 403 on the upgrade), the credit or the monthly limit used up (402 on the upgrade, or the
// relay's policy close carrying the quota refusal). The relay's refusal because the account
// already has as many sockets open as it may (429 "Too Many Sockets" with the seconds until a
// place lapses) is told, and the socket is tried again after those seconds instead of the
// back-off's wait, its count unchanged. Each speaker's connection changes (open, connecting again
// with or without a reason, refused with the Italian reason) go into the stream in order with that
// speaker's results. Messages and frames above maxIncomingMessageBytes end the socket like any
// other failure. finish() sends CloseStream on every socket and ends the stream when the last
// socket has closed, or after the grace period.
//
// Threads: the object lives on the thread that creates it (the main thread), where the
// authorization provider is called and the reconnect waits run. The sockets live on a worker
// thread of their own, which sends the audio, receives and parses the results and pushes them
// into the stream, so no per-chunk work reaches the main thread. send() and finish() may be
// called from any thread. One lock guards the state shared between threads; everything is
// copied under it and acted on after unlocking.
//
// A backend serves one stream: once finish() has run, no socket is opened again and stream()
// returns a stream that has already ended.
//
// Both speakers' startMs count from the start of the recording, when each speaker's audio began
// (the two captures begin together), across late first openings and reconnects alike: the
// service counts a result's start from the first audio its socket carried, so each socket's
// results are shifted by the time from the first chunk of its speaker given to send() (sent or
// dropped) to the first chunk given to that socket (kept while its handshake was under way). A
// socket that carried no audio counts from its opening, and a speaker without audio from its
// first socket's opening.
class DeepgramTranscriptionBackend : public QObject, public TranscriptionBackend {
    Q_OBJECT
public:
    using Options = DeepgramBackendOptions;

    DeepgramTranscriptionBackend(DeepgramClientConfig config, QString language, QStringList keyterms,
                                 int sampleRate, ReconnectPolicy reconnectPolicy, Options options = {},
                                 QObject* parent = nullptr);
    // The service itself, authorised with the user's own key.
    DeepgramTranscriptionBackend(QString apiKey, QString language, QStringList keyterms, int sampleRate,
                                 ReconnectPolicy reconnectPolicy, Options options = {},
                                 QObject* parent = nullptr);
    // Ends the stream at once: CloseStream (unless already finished) and close code 1001 on
    // every socket still held, without waiting for the service.
    ~DeepgramTranscriptionBackend() override;

    std::shared_ptr<LiveSegmentStream> stream() override;
    void send(const QByteArray& pcm16k, Speaker channel) override;
    void finish() override;

    // The exact text frame that ends a socket's audio.
    static constexpr const char* closeStreamMessage = R"({"type":"CloseStream"})";
    // The largest message, and frame, taken from the service.
    static constexpr qint64 maxIncomingMessageBytes = 1 << 20;

private:
    // What the lock guards, per speaker.
    struct SpeakerState {
        bool active = false;  // an attempt, a socket or a reconnect wait is under way
        bool refused = false; // refused for good: never opened again
        quint64 socketId = 0; // the speaker's socket; 0 when there is none
        int reconnectAttempts = 0;
        LinkStatus told = LinkStatus::connecting; // the last state put into the stream, and its reason
        QString toldReason;
        std::optional<qint64> audioStartMs; // when the speaker's first chunk was given to send()
    };

    // How a failed attempt goes on besides the back-off.
    struct Ending {
        std::optional<QString> refusal;                 // refused for good, with the reason told
        std::optional<std::chrono::seconds> retryAfter; // the relay's socket limit: tried again after
    };

    // A socket and what only the worker thread touches.
    struct Connection {
        QWebSocket* socket = nullptr;
        Speaker speaker = Speaker::me;
        bool open = false;
        qint64 openedMs = 0;
        // When the first chunk given to this socket was sent (or kept for its handshake).
        std::optional<qint64> firstAudioMs;
        // Frames given before the handshake completed, sent in order once it has.
        std::vector<std::pair<bool, QByteArray>> pending; // (is text, payload)
    };

    QCoro::Task<void> openSocket(Speaker speaker);
    void reconnectDue(Speaker speaker);
    void attemptFailed(Speaker speaker, quint64 socketId, Ending ending = {});
    void scheduleReconnect(Speaker speaker, std::chrono::milliseconds wait);
    void tell(Speaker speaker, LinkStatus status, const QString& reason = QString());
    Ending endingOfUpgrade(const QString& errorText) const;
    void finishStream();
    void writeLine(const QString& line) const;
    qint64 nowMs() const;
    SpeakerState& state(Speaker speaker) { return m_speakers[static_cast<size_t>(speaker)]; }

    // Worker thread only.
    void connectSocket(Speaker speaker, QNetworkRequest request);
    void onConnected(quint64 id);
    void onText(quint64 id, const QString& message);
    void onEnded(quint64 id, const QString& description, Ending ending = {});
    // `at`: when an audio chunk was given to send() (nowMs()); unused for text.
    void sendFrame(quint64 id, bool text, const QByteArray& payload, qint64 at = 0);
    void cancelSockets();
    void closeAllForDestruction(bool sendCloseStream);

    const DeepgramClientConfig m_config;
    const QString m_language;
    const QStringList m_keyterms;
    const int m_sampleRate;
    const ReconnectPolicy m_reconnectPolicy;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::array<SpeakerState, 2> m_speakers;
    std::shared_ptr<LiveSegmentStream> m_stream;
    bool m_closing = false;
    bool m_didFinish = false;
    quint64 m_nextSocketId = 1;

    QThread m_thread;
    QObject* m_worker = nullptr; // context of everything that runs on m_thread
    std::unordered_map<quint64, Connection> m_connections;
    // When each speaker's first socket opened.
    std::array<std::optional<qint64>, 2> m_firstOpenMs;
};

} // namespace nolari
