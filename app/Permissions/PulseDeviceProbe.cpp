#include "app/Permissions/PulseDeviceProbe.h"

#include "core/Background.h"
#include "core/Text/Log.h"
#include "platform/pulse/PulseContext.h"

#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace nolari {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds left(Clock::time_point deadline) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(rest, std::chrono::milliseconds(1));
}

} // namespace

// Shared by the probe, its background reads and the awaited probes, so that whichever finishes
// last releases it; never released on the sound server's loop thread (its change handler only
// runs while the probe holds a reference, see close()).
struct PulseDeviceProbe::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(std::chrono::milliseconds timeout) : timeout(timeout) {}

    // Stops the change events; after it returns the handler never runs again.
    void close();
    // Starts a background read, or asks the running one to read once more when it is done.
    void scheduleRefresh();
    // Connects when needed, reads the devices and publishes them (blocking; never on the loop
    // thread).
    AudioDeviceSnapshot readAndPublish();

    AudioDeviceSnapshot read();
    void publish(uint64_t sequence, const AudioDeviceSnapshot& snapshot);
    uint64_t nextSequence();
    void onChange(const PulseChangeEvent& event);

    const std::chrono::milliseconds timeout;

    std::mutex mutex;
    std::optional<AudioDeviceSnapshot> snapshot; // guarded by mutex
    uint64_t issued = 0;                         // guarded by mutex: sequence of the latest read
    uint64_t published = 0;                      // guarded by mutex: sequence of `snapshot`
    bool refreshing = false;                     // guarded by mutex
    bool refreshAgain = false;                   // guarded by mutex

    PulseContext context;
    // Guarded by the loop lock.
    bool closed = false;
    int handlerId = 0;
};

void PulseDeviceProbe::Impl::close() {
    PulseContext::Lock lock(context);
    closed = true;
    if (handlerId != 0)
        context.removeChangeHandler(handlerId);
    handlerId = 0;
}

uint64_t PulseDeviceProbe::Impl::nextSequence() {
    std::lock_guard guard(mutex);
    return ++issued;
}

void PulseDeviceProbe::Impl::publish(uint64_t sequence, const AudioDeviceSnapshot& value) {
    std::optional<AudioDeviceSnapshot> before;
    {
        std::lock_guard guard(mutex);
        // A read that began before a later one finished, or before the connection was lost,
        // says nothing new.
        if (sequence < published)
            return;
        published = sequence;
        before = snapshot;
        snapshot = value;
    }
    if (before != value)
        logLine(QString::asprintf(
            "[Nolari] PulseDeviceProbe: sound server %s, microphone %s, system audio %s",
            value.connected ? "connected" : "not reachable", value.microphone ? "available" : "missing",
            value.systemAudio ? "available" : "missing"));
}

AudioDeviceSnapshot PulseDeviceProbe::Impl::read() {
    const auto deadline = Clock::now() + timeout;
    AudioDeviceSnapshot result;
    if (context.connect(timeout))
        return result;
    {
        PulseContext::Lock lock(context);
        if (!closed && handlerId == 0)
            handlerId = context.addChangeHandler([this](const PulseChangeEvent& event) { onChange(event); });
    }
    const auto server = context.serverInfo(left(deadline));
    if (!server)
        return result;
    result.connected = true;
    if (!server->defaultSourceName.isEmpty()) {
        const auto source = context.sourceInfo(server->defaultSourceName, left(deadline));
        result.microphone = source && !source->isMonitor();
    }
    if (!server->defaultSinkName.isEmpty()) {
        const auto sink = context.sinkInfo(server->defaultSinkName, left(deadline));
        if (sink && !sink->monitorSourceName.isEmpty()) {
            const auto monitor = context.sourceInfo(sink->monitorSourceName, left(deadline));
            result.systemAudio = monitor && monitor->monitorOfSink == sink->index;
        }
    }
    return result;
}

AudioDeviceSnapshot PulseDeviceProbe::Impl::readAndPublish() {
    const uint64_t sequence = nextSequence();
    const AudioDeviceSnapshot value = read();
    publish(sequence, value);
    return value;
}

void PulseDeviceProbe::Impl::scheduleRefresh() {
    // Gone while the process ends: the probe shared with the call start lives until the static
    // objects go, and the sound server may still report a change after the pool went.
    QThreadPool* pool = QThreadPool::globalInstance();
    {
        std::lock_guard guard(mutex);
        if (refreshing) {
            refreshAgain = true;
            return;
        }
        if (!pool)
            return;
        refreshing = true;
    }
    pool->start([self = shared_from_this()] {
        for (;;) {
            self->readAndPublish();
            std::lock_guard guard(self->mutex);
            if (!self->refreshAgain) {
                self->refreshing = false;
                return;
            }
            self->refreshAgain = false;
        }
    });
}

// On the loop thread with the loop lock held, only while the probe exists (close() waits for
// the lock), so shared_from_this() always finds the probe's own reference.
void PulseDeviceProbe::Impl::onChange(const PulseChangeEvent& event) {
    if (event.facility == PulseChangeEvent::Facility::connection &&
        event.type == PulseChangeEvent::Type::removed) {
        publish(nextSequence(), AudioDeviceSnapshot{});
        return;
    }
    scheduleRefresh();
}

PulseDeviceProbe::PulseDeviceProbe(std::chrono::milliseconds timeout)
    : m_impl(std::make_shared<Impl>(timeout)) {
    m_impl->scheduleRefresh();
}

PulseDeviceProbe::~PulseDeviceProbe() {
    m_impl->close();
}

std::optional<AudioDeviceSnapshot> PulseDeviceProbe::current() {
    std::optional<AudioDeviceSnapshot> value;
    {
        std::lock_guard guard(m_impl->mutex);
        value = m_impl->snapshot;
    }
    if (value && !value->connected)
        m_impl->scheduleRefresh();
    return value;
}

QCoro::Task<AudioDeviceSnapshot> PulseDeviceProbe::probe() {
    std::shared_ptr<Impl> impl = m_impl;
    auto reading = runInBackground([impl] { return impl->readAndPublish(); });
    co_return co_await std::move(reading);
}

} // namespace nolari
