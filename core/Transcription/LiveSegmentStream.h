#pragma once

#include "core/Transcription/LiveSegment.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <memory>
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
    ~LiveSegmentStream() override;

    // A stream owned by shared pointers that producers on other threads also hold: whichever
    // thread drops the last reference, the stream is deleted on its own thread.
    static std::shared_ptr<LiveSegmentStream> create();

    // A stream that has already ended.
    static std::shared_ptr<LiveSegmentStream> ended();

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
    struct Wait;

    std::optional<LiveSegment> take(bool& ended);
    void notify();
    void wake();

    mutable std::mutex m_mutex;
    std::deque<LiveSegment> m_queue;
    bool m_finished = false;
    // The consumer suspended in next(); owner thread only.
    std::coroutine_handle<> m_waiter;
};

} // namespace nolari
