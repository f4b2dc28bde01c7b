#pragma once

#include "core/Transcription/LinkChange.h"
#include "core/Transcription/LiveSegment.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace nolari {

// One item of a live stream: a result, or a change of a speaker's connection.
using LiveEvent = std::variant<LiveSegment, LinkChange>;

// A single-consumer asynchronous stream of live segments and connection changes. Producers push
// from any thread; the consumer, a coroutine on the thread that owns the stream (the main
// thread), awaits nextEvent(), which gives the items in push order and nothing once the stream
// has been finished and drained, or next(), which gives only the segments. Pushes after
// finish() are dropped.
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
    // Thread-safe.
    void pushLink(LinkChange change);
    // Thread-safe; idempotent.
    void finish();
    // Thread-safe.
    bool isFinished() const;

    // The next segment, or nothing at the end; connection changes are passed over. One consumer
    // at a time.
    QCoro::Task<std::optional<LiveSegment>> next();
    // The next item, or nothing at the end. One consumer at a time.
    QCoro::Task<std::optional<LiveEvent>> nextEvent();

signals:
    // Emitted (queued to the owner's thread) whenever a segment arrives or the stream ends.
    void changed();

private:
    struct Wait;

    std::optional<LiveEvent> take(bool& ended);
    void append(LiveEvent event);
    void notify();
    void wake();

    mutable std::mutex m_mutex;
    std::deque<LiveEvent> m_queue;
    bool m_finished = false;
    // The consumer suspended in next(); owner thread only.
    std::coroutine_handle<> m_waiter;
};

} // namespace nolari
