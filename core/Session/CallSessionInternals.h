#pragma once

// What the files of CallSession share (only they include it): two failure texts, the log line,
// the recording's data, a save under way, the segment consumer and what the stop does once the
// call is saved.

#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSession.h"
#include "core/Transcription/LiveSegmentStream.h"

#include <QObject>
#include <coroutine>
#include <memory>
#include <vector>

namespace nolari {

inline const QString kSaveFailed = QStringLiteral("Salvataggio fallito: ");
inline const QString kNotAnswered = QStringLiteral("la libreria non ha risposto in tempo");

// Writes `line` to the options' log, or with logLine() when it has none.
void writeLine(const CallSessionOptions& options, const QString& line);

// What a recording collects, kept by the session and by a stop under way, with what of it the
// library holds.
struct CallSession::Live {
    TranscriptStore transcript;
    QString bullets;
    // The enhanced notes once their write is posted: later writes of the rough notes keep them.
    std::optional<QString> enhanced;
    // Final segments stored as they came, and the last rough notes stored.
    int storedFinals = 0;
    std::optional<QString> storedBullets;

    void noteStored(const QString& text) { storedBullets = text; }
};

struct CallSession::Save {
    SyncPayload payload;
    std::shared_ptr<RecordingWriter::Outcome> outcome;
    bool recoveryWritten = false;
};

// One run of the segment consumer: its stream, whether it was cancelled, and whether it has
// ended, which a stop awaits.
class CallSession::Consumer : public QObject {
public:
    explicit Consumer(std::shared_ptr<LiveSegmentStream> stream) : m_stream(std::move(stream)) {}

    LiveSegmentStream& stream() const { return *m_stream; }
    bool isCancelled() const { return m_cancelled; }

    // The consumer ends at its next wake-up; segments still queued are dropped.
    void cancel() {
        m_cancelled = true;
        m_stream->finish();
    }

    // Called once by the consumer as it ends: every waiter resumes from the event loop.
    void markEnded() {
        m_ended = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // Awaitable that completes after every coroutine that awaited ended() before it has resumed
    // (and run to its next suspension): resumptions are queued in order.
    auto settled() {
        struct Awaiter {
            Consumer* consumer;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const {
                if (!consumer->m_ended) {
                    consumer->m_waiters.push_back(handle);
                    return;
                }
                QMetaObject::invokeMethod(
                    consumer, [handle] { handle.resume(); }, Qt::QueuedConnection);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Awaitable that completes once the consumer has ended. The awaiting coroutine must hold a
    // reference to this consumer until it resumes.
    auto ended() {
        struct Awaiter {
            Consumer* consumer;
            bool await_ready() const noexcept { return consumer->m_ended; }
            void await_suspend(std::coroutine_handle<> handle) const {
                consumer->m_waiters.push_back(handle);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    const std::shared_ptr<LiveSegmentStream> m_stream;
    bool m_cancelled = false;
    bool m_ended = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// What the stop does once the call is saved: the enhanced notes, then attendees and title.
struct CallSession::AfterSave {
    Call endedCall;
    std::shared_ptr<Live> live;
    std::shared_ptr<RecordingWriter> writer;
    std::shared_ptr<EnhancementBackend> enhancement;
    std::shared_ptr<TitleBackend> titleBackend;
    Note note;
    NoteTemplate noteTemplate;
    QStringList attendees;
    Options options;
};

} // namespace nolari
