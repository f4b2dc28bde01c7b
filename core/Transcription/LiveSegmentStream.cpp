#include "core/Transcription/LiveSegmentStream.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace nolari {

LiveSegmentStream::LiveSegmentStream(QObject* parent) : QObject(parent) {}

void LiveSegmentStream::push(LiveSegment segment) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_queue.push_back(std::move(segment));
    }
    QMetaObject::invokeMethod(this, &LiveSegmentStream::changed, Qt::QueuedConnection);
}

void LiveSegmentStream::finish() {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
    }
    QMetaObject::invokeMethod(this, &LiveSegmentStream::changed, Qt::QueuedConnection);
}

bool LiveSegmentStream::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::optional<LiveSegment> LiveSegmentStream::take(bool& ended) {
    std::lock_guard lock(m_mutex);
    ended = false;
    if (!m_queue.empty()) {
        LiveSegment segment = std::move(m_queue.front());
        m_queue.pop_front();
        return segment;
    }
    ended = m_finished;
    return std::nullopt;
}

QCoro::Task<std::optional<LiveSegment>> LiveSegmentStream::next() {
    QPointer<LiveSegmentStream> self(this);
    while (self) {
        bool ended = false;
        if (auto segment = self->take(ended))
            co_return segment;
        if (ended)
            co_return std::nullopt;
        // A push between take() and this wait posts `changed` through the event loop, which
        // cannot run before the wait is set up, so no wake-up is lost.
        co_await qCoro(self.data(), &LiveSegmentStream::changed);
    }
    co_return std::nullopt;
}

} // namespace nolari
