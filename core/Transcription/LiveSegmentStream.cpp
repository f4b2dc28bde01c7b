#include "core/Transcription/LiveSegmentStream.h"

#include <QPointer>
#include <QThread>

namespace nolari {

// Suspends the consumer until the next wake-up: the stream remembers the one waiting coroutine
// and resumes it once. Trivially copyable, so however the compiler moves it around, nothing but
// await_suspend() touches the stream.
struct LiveSegmentStream::Wait {
    LiveSegmentStream* stream;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { stream->m_waiter = handle; }
    void await_resume() const noexcept {}
};

LiveSegmentStream::LiveSegmentStream(QObject* parent) : QObject(parent) {}

// A consumer still waiting when the stream goes away is never resumed.
LiveSegmentStream::~LiveSegmentStream() = default;

std::shared_ptr<LiveSegmentStream> LiveSegmentStream::create() {
    return std::shared_ptr<LiveSegmentStream>(new LiveSegmentStream, [](LiveSegmentStream* stream) {
        if (stream->thread() == QThread::currentThread())
            delete stream;
        else
            stream->deleteLater();
    });
}

std::shared_ptr<LiveSegmentStream> LiveSegmentStream::ended() {
    auto stream = create();
    stream->finish();
    return stream;
}

void LiveSegmentStream::push(LiveSegment segment) {
    append(std::move(segment));
}

void LiveSegmentStream::pushLink(LinkChange change) {
    append(std::move(change));
}

void LiveSegmentStream::append(LiveEvent event) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_queue.push_back(std::move(event));
    }
    notify();
}

void LiveSegmentStream::finish() {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
    }
    notify();
}

bool LiveSegmentStream::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void LiveSegmentStream::notify() {
    // Posted against the stream itself: dropped if the stream is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { wake(); }, Qt::QueuedConnection);
}

void LiveSegmentStream::wake() {
    const std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    emit changed();
    // The consumer may drop the stream while it runs: nothing of `this` is used afterwards.
    if (waiter)
        waiter.resume();
}

std::optional<LiveEvent> LiveSegmentStream::take(bool& ended) {
    std::lock_guard lock(m_mutex);
    ended = false;
    if (!m_queue.empty()) {
        LiveEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        return event;
    }
    ended = m_finished;
    return std::nullopt;
}

QCoro::Task<std::optional<LiveSegment>> LiveSegmentStream::next() {
    QPointer<LiveSegmentStream> self(this);
    while (self) {
        bool ended = false;
        std::optional<LiveEvent> event = self->take(ended);
        if (event) {
            if (LiveSegment* segment = std::get_if<LiveSegment>(&*event))
                co_return std::move(*segment);
            continue;
        }
        if (ended)
            co_return std::nullopt;
        co_await Wait{self.data()};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LiveEvent>> LiveSegmentStream::nextEvent() {
    QPointer<LiveSegmentStream> self(this);
    while (self) {
        bool ended = false;
        if (std::optional<LiveEvent> event = self->take(ended))
            co_return event;
        if (ended)
            co_return std::nullopt;
        // A push between take() and this wait posts its wake-up through the event loop, which
        // cannot run before the wait is set up, so no wake-up is lost.
        co_await Wait{self.data()};
    }
    co_return std::nullopt;
}

} // namespace nolari
