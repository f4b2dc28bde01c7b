#pragma once

#include "core/Transcription/LiveSegment.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <mutex>
#include <optional>

namespace nolari {

// A single-consumer asynchronous stream of live segments. Producers push from any thread; the
// consumer, a coroutine on the thread that owns the stream (the main thread), awaits next(),
// which gives the segments in push order and nothing once the stream has been finished and
// drained. Pushes after finish() are dropped.
class LiveSegmentStream : public QObject {
    Q_OBJECT
public:
    explicit LiveSegmentStream(QObject* parent = nullptr);

    // Thread-safe.
    void push(LiveSegment segment);
    // Thread-safe; idempotent.
    void finish();
    // Thread-safe.
    bool isFinished() const;

    // The next segment, or nothing at the end. One consumer at a time.
    QCoro::Task<std::optional<LiveSegment>> next();

signals:
    // Emitted (queued to the owner's thread) whenever a segment arrives or the stream ends.
    void changed();

private:
    std::optional<LiveSegment> take(bool& ended);

    mutable std::mutex m_mutex;
    std::deque<LiveSegment> m_queue;
    bool m_finished = false;
};

} // namespace nolari
