/*
 * Runs one record stream on the sound server through PulseContext's threaded loop and keeps it on
 * its target. start(), on a caller thread, connects the context, registers a change handler and
 * calls begin() under the loop lock, then blocks on a shared Handoff that the loop thread fills
 * with a Device or an error through deviceKnown() or failStart(). On the loop thread the chain is
 * begin(), resolveMonitor() for a monitor target, openStream(), the READY state, then onReady()
 * and deviceKnown(), with identifyDevice() in between for a source target. Each step waits on an
 * asynchronous look-up kept in `operations`, so stop() or a new attempt can cancel it. Moves,
 * stream ends, connection loss and device changes re-enter the same chain, while `connecting` and
 * `recheck` keep overlapping attempts in order. deliver() drains the stream on every read callback
 * and hands the samples to the audio handler.
 */
#include "platform/pulse/PulseCaptureStream.h"

#include "core/Text/Log.h"
#include "platform/pulse/Handoff.h"

#include <QByteArray>
#include <cstdio>
#include <pulse/pulseaudio.h>

namespace nolari {

namespace {

using Clock = std::chrono::steady_clock;

// Minimum spacing between sink latency look-ups made from deliver() for a monitor target.
constexpr auto kSinkLatencyPoll = std::chrono::seconds(1);
// Minimum spacing between timing-info refreshes requested by deliver().
constexpr auto kTimingUpdate = std::chrono::seconds(1);

// The start result handed from the loop thread to the thread waiting in start().
using StartHandoff = Handoff<std::variant<PulseCaptureStream::Device, PulseCaptureStartError>>;

// The message stays empty unless one is given.
PulseCaptureStartError startError(PulseCaptureStartError::Kind kind, QString message = {}) {
    PulseCaptureStartError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

} // namespace

// Loop-side state of one capture stream. Only `sinkLatencyUs` is read without the loop lock.
struct PulseCaptureStream::Impl {
    Impl(std::shared_ptr<PulseContext> context, Options options, Handlers handlers)
        : context(std::move(context)), options(std::move(options)), handlers(std::move(handlers)) {}

    // Everything below is guarded by the loop lock.
    void begin();
    void resolveMonitor(const PulseServerInfo& server);
    void openStream(const std::optional<QString>& device, const PulseSourceInfo& source);
    void onReady();
    void onEnded();
    void identifyDevice();
    void deviceKnown(Device found);
    void failStart(PulseCaptureStartError error);
    void reconsider();
    void connectionLost();
    void reconnected();
    void closeStream(std::optional<QString>* error = nullptr);
    void deliver();
    void pollSinkLatency();

    static void onStreamState(pa_stream* stream, void* userdata);
    static void onStreamRead(pa_stream* stream, size_t bytes, void* userdata);
    static void onStreamMoved(pa_stream* stream, void* userdata);

    std::shared_ptr<PulseContext> context;
    Options options;
    Handlers handlers;

    // True from a start() that claimed the stream until stop() or a failed start. The change
    // handler ignores every event while it is false.
    bool active = false;
    // Looking up the target or waiting for a new stream to record; changes meanwhile are looked at
    // once it is done.
    bool connecting = false;
    // Set when a relevant change arrives during an attempt or while a start waits. deviceKnown(),
    // failStart() and reconsider() act on it once the attempt ends.
    bool recheck = false;
    // The one owned stream reference, released only by closeStream(). Stream callbacks compare
    // their stream with it, so events of a replaced stream are ignored.
    pa_stream* stream = nullptr;
    // Set by onReady() and cleared by closeStream(). A second start() returns the device only
    // while this is set.
    bool streamReady = false;
    std::optional<Device> device; // the device audio is delivered from
    PulseStreamFormat format;
    // Bytes per frame of the negotiated spec. deliver() hands nothing over while it is zero.
    size_t frameBytes = 0;
    std::vector<float> buffer; // what deliver() hands over
    // The default time point makes the first deliver() after READY refresh timing at once.
    Clock::time_point lastTimingUpdate;
    // Id returned by addChangeHandler(), removed again by stop() or a failed start().
    int changeHandler = 0;
    PulseOperationSet operations;
    // Shared with the start() that waits. It is reset once answered, so later outcomes go to the
    // handlers instead.
    std::shared_ptr<StartHandoff> pendingStart;
    Clock::time_point lastSinkPoll;
    // Atomic because monitoredSinkLatency() reads it from any thread without the loop lock.
    std::atomic<int64_t> sinkLatencyUs{0};
};

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseContext> context, Options options,
                                       Handlers handlers)
    : m_impl(std::make_unique<Impl>(std::move(context), std::move(options), std::move(handlers))) {}

// Stopping here cancels look-ups and detaches callbacks before Impl is freed.
PulseCaptureStream::~PulseCaptureStream() {
    stop();
}

std::variant<PulseCaptureStream::Device, PulseCaptureStartError>
PulseCaptureStream::start(std::chrono::milliseconds timeout) {
    Impl& d = *m_impl;
    const auto deadline = Clock::now() + timeout;
    // The answer comes from the loop thread, so waiting on it there would block the only thread
    // that can give it.
    if (d.context->inLoopThread())
        return startError(PulseCaptureStartError::Kind::streamFailed,
                          QStringLiteral("start on the loop thread"));
    // The deadline was fixed before connecting, so the wait below gets only what connecting left
    // of `timeout`.
    if (const auto error = d.context->connect(timeout)) {
        PulseCaptureStartError failure = startError(PulseCaptureStartError::Kind::serverUnreachable);
        failure.connectError = *error;
        return failure;
    }
    // Shared ownership lets a set() arriving after this call gave up still reach a living object.
    auto handoff = std::make_shared<StartHandoff>();
    {
        PulseContext::Lock lock(*d.context);
        // A second start on a running stream returns its device. While an earlier start is still
        // in progress it fails without disturbing that start.
        if (d.active) {
            if (d.device && d.streamReady)
                return *d.device;
            return startError(PulseCaptureStartError::Kind::streamFailed, QStringLiteral("already starting"));
        }
        d.active = true;
        // While retained, the context reopens itself after a lost or failed connection.
        d.context->retainConnection();
        d.pendingStart = handoff;
        // Connection events go to reconnected() or connectionLost(). Server events and sink or
        // source additions and removals count as relevant, while a sink or source merely changing
        // does not. With a start pending only `recheck` is set; otherwise reconsider() runs at
        // once.
        d.changeHandler = d.context->addChangeHandler([impl = &d](const PulseChangeEvent& event) {
            if (!impl->active)
                return;
            if (event.facility == PulseChangeEvent::Facility::connection) {
                if (event.type == PulseChangeEvent::Type::added)
                    impl->reconnected();
                else
                    impl->connectionLost();
                return;
            }
            const bool relevant = event.facility == PulseChangeEvent::Facility::server ||
                                  event.type != PulseChangeEvent::Type::changed;
            if (relevant && impl->pendingStart)
                impl->recheck = true;
            else if (relevant)
                impl->reconsider();
        });
        d.begin();
    }
    // The wait happens without the loop lock, so loop callbacks can run and answer.
    auto result = handoff->waitUntil(deadline);
    PulseContext::Lock lock(*d.context);
    // Cleared only if still ours; stop() may already have answered and reset it.
    if (d.pendingStart == handoff)
        d.pendingStart.reset();
    if (!result)
        result = startError(PulseCaptureStartError::Kind::timeout);
    // A failed or timed-out start undoes everything set up above. The `active` test skips this
    // when stop() already did it.
    if (std::holds_alternative<PulseCaptureStartError>(*result) && d.active) {
        d.active = false;
        d.operations.cancelAll();
        d.closeStream();
        d.context->removeChangeHandler(d.changeHandler);
        d.context->releaseConnection();
    }
    return *result;
}

// Operations are cancelled before anything else so no look-up callback runs afterwards. A start
// still waiting is answered with `stopped`.
std::optional<QString> PulseCaptureStream::stop() {
    Impl& d = *m_impl;
    PulseContext::Lock lock(*d.context);
    if (!d.active)
        return std::nullopt;
    d.active = false;
    d.operations.cancelAll();
    d.context->removeChangeHandler(d.changeHandler);
    d.context->releaseConnection();
    std::optional<QString> error;
    d.closeStream(&error);
    if (d.pendingStart)
        d.pendingStart->set(startError(PulseCaptureStartError::Kind::stopped));
    d.pendingStart.reset();
    return error;
}

bool PulseCaptureStream::isActive() const {
    PulseContext::Lock lock(*m_impl->context);
    return m_impl->active;
}

std::chrono::microseconds PulseCaptureStream::monitoredSinkLatency() const {
    // A relaxed load suffices for a single value polled without the loop lock.
    return std::chrono::microseconds(m_impl->sinkLatencyUs.load(std::memory_order_relaxed));
}

// Ends the current attempt. With a start waiting, the error goes to that start and nothing is
// retried here.
void PulseCaptureStream::Impl::failStart(PulseCaptureStartError error) {
    connecting = false;
    if (pendingStart) {
        pendingStart->set(std::move(error));
        pendingStart.reset();
        return;
    }
    // A reconnection that found nothing to record: the next device change tries again.
    logLine(QString::asprintf("[Nolari] PulseCaptureStream: %s: cannot reconnect (%d) %s",
                              qPrintable(options.mediaName), static_cast<int>(error.kind),
                              qPrintable(error.message)));
    // A change seen during the failed attempt is handled now.
    if (recheck) {
        recheck = false;
        reconsider();
    }
}

// Looks up what to record and connects to it.
void PulseCaptureStream::Impl::begin() {
    // Outstanding look-ups are cancelled, so answers meant for an earlier attempt never arrive.
    connecting = true;
    recheck = false;
    operations.cancelAll();
    // If the context is not ready the request answers nothing at once, so failStart() may run
    // inside this call.
    operations.add(context->requestServerInfo([this](std::optional<PulseServerInfo> server) {
        if (!server) {
            failStart(startError(PulseCaptureStartError::Kind::streamFailed,
                                 QStringLiteral("the sound server gave no server information")));
            return;
        }
        if (options.target == Target::defaultSinkMonitor) {
            resolveMonitor(*server);
            return;
        }
        // The default source's format sizes the fragments; the stream itself is connected without
        // a device name so that it follows the default source.
        operations.add(context->requestSourceInfo(server->defaultSourceName, [this](auto source) {
            if (!source) {
                failStart(startError(PulseCaptureStartError::Kind::noDevice));
                return;
            }
            openStream(std::nullopt, *source);
        }));
    }));
}

// Resolves the default sink by name, its monitor source by name, and checks that this source
// monitors that same sink index.
void PulseCaptureStream::Impl::resolveMonitor(const PulseServerInfo& server) {
    const QString sinkName = server.defaultSinkName;
    operations.add(context->requestSinkInfo(sinkName, [this, sinkName](std::optional<PulseSinkInfo> sink) {
        if (!sink || sink->monitorSourceName.isEmpty()) {
            failStart(startError(PulseCaptureStartError::Kind::noDevice));
            return;
        }
        // Stored at resolution time, so monitoredSinkLatency() has a value before the first poll.
        sinkLatencyUs.store(sink->latency.count(), std::memory_order_relaxed);
        const uint32_t sinkIndex = sink->index;
        operations.add(context->requestSourceInfo(
            sink->monitorSourceName, [this, sinkName, sinkIndex](std::optional<PulseSourceInfo> source) {
                if (!source) {
                    failStart(startError(PulseCaptureStartError::Kind::noDevice));
                    return;
                }
                // For example, sink index 5 whose monitor name resolves to a source monitoring
                // sink 7, or no sink at all, is refused.
                if (source->monitorOfSink != sinkIndex) {
                    logLine(QString::asprintf("[Nolari] PulseCaptureStream: %s is not the monitor of %s",
                                              qPrintable(source->name), qPrintable(sinkName)));
                    failStart(startError(PulseCaptureStartError::Kind::notAMonitor));
                    return;
                }
                // Set before opening so onReady() can compare the connected device with the
                // verified source.
                device = Device{*source, sinkName};
                openStream(source->name, *source);
            }));
    }));
}

void PulseCaptureStream::Impl::openStream(const std::optional<QString>& deviceName,
                                          const PulseSourceInfo& source) {
    // Only one stream exists at a time; any earlier one is closed first.
    closeStream();
    pa_context* raw = context->rawContext();
    // rawContext() is null unless the context is READY.
    if (!raw) {
        failStart(startError(PulseCaptureStartError::Kind::serverUnreachable));
        return;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    // The device's own rate and channels are used. A zero rate or channel count falls back to
    // 48000 Hz or one channel, and an invalid spec falls back to both.
    spec.rate = source.sampleRate > 0 ? static_cast<uint32_t>(source.sampleRate) : 48000;
    spec.channels = source.channels > 0 ? static_cast<uint8_t>(source.channels) : 1;
    if (!pa_sample_spec_valid(&spec)) {
        spec.rate = 48000;
        spec.channels = 1;
    }
    pa_proplist* properties = pa_proplist_new();
    const QByteArray mediaName = options.mediaName.toUtf8();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, mediaName.constData());
    stream = pa_stream_new_with_proplist(raw, mediaName.constData(), &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream) {
        failStart(
            startError(PulseCaptureStartError::Kind::streamFailed, pulseErrorText(pa_context_errno(raw))));
        return;
    }
    pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
    pa_stream_set_read_callback(stream, &Impl::onStreamRead, this);
    pa_stream_set_moved_callback(stream, &Impl::onStreamMoved, this);

    pa_buffer_attr attributes;
    // -1 leaves each of these attributes to the server.
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    // fragsize in bytes for the fragment length: 20 ms at 48000 Hz stereo float is 960 frames of 8
    // bytes, 7680 bytes.
    attributes.fragsize = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(options.fragment.count()) * PA_USEC_PER_MSEC, &spec));
    // Timing is refreshed about once a second by deliver(); the record latency hardly changes.
    auto flags = PA_STREAM_ADJUST_LATENCY;
    // A named device, that is the monitor, may not be moved by the server.
    if (deviceName)
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    const QByteArray deviceUtf8 = deviceName.value_or(QString()).toUtf8();
    // On failure the just-created stream is closed before the start fails.
    if (pa_stream_connect_record(stream, deviceName ? deviceUtf8.constData() : nullptr, &attributes, flags) <
        0) {
        const QString message = pulseErrorText(pa_context_errno(raw));
        closeStream();
        failStart(startError(PulseCaptureStartError::Kind::streamFailed, message));
    }
}

void PulseCaptureStream::Impl::onStreamState(pa_stream* stream, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    // Callbacks from a stream that is no longer current are ignored.
    if (stream != self->stream)
        return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        self->onReady();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->onEnded();
        break;
    default:
        break;
    }
}

// Records the negotiated format. A monitor target confirms the connected device against the
// verified source, while a source target looks its device up by index.
void PulseCaptureStream::Impl::onReady() {
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    format = PulseStreamFormat{static_cast<int>(spec->rate), spec->channels};
    // For example, two float channels give 8 bytes per frame.
    frameBytes = pa_frame_size(spec);
    streamReady = true;
    lastTimingUpdate = {};
    if (options.target == Target::defaultSinkMonitor && device) {
        // Connected by name and never moved: the device is the verified monitor.
        const char* connected = pa_stream_get_device_name(stream);
        if (connected && QString::fromUtf8(connected) != device->source.name) {
            closeStream();
            failStart(startError(PulseCaptureStartError::Kind::notAMonitor));
            return;
        }
        deviceKnown(*device);
        return;
    }
    // Until identifyDevice() answers, `device` is empty and deliver() discards audio.
    device.reset();
    identifyDevice();
}

// Looks up the current device by index. An answer that arrives after the stream was replaced is
// dropped.
void PulseCaptureStream::Impl::identifyDevice() {
    const uint32_t index = pa_stream_get_device_index(stream);
    pa_stream* current = stream;
    operations.add(context->requestSourceInfo(index, [this, current](std::optional<PulseSourceInfo> source) {
        if (current != stream)
            return;
        if (!source) {
            // The device vanished in between; a move or a failure follows.
            if (pendingStart)
                failStart(startError(PulseCaptureStartError::Kind::noDevice));
            return;
        }
        deviceKnown(Device{*source, {}});
    }));
}

// deviceChanged runs before the waiting start() is answered, so start() returns only after the
// handler has seen the device.
void PulseCaptureStream::Impl::deviceKnown(Device found) {
    device = std::move(found);
    connecting = false;
    if (handlers.deviceChanged)
        handlers.deviceChanged(*device);
    if (pendingStart) {
        pendingStart->set(*device);
        pendingStart.reset();
    }
    if (recheck) {
        recheck = false;
        reconsider();
    }
}

// The stream now reads from another source. Audio is discarded until that source is identified and
// reported.
void PulseCaptureStream::Impl::onStreamMoved(pa_stream* stream, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (stream != self->stream)
        return;
    self->device.reset();
    self->identifyDevice();
}

void PulseCaptureStream::Impl::onEnded() {
    // The error text is read before closeStream() and is used for both the start error and the
    // interruption message.
    pa_context* raw = context->rawContext();
    const QString message = raw ? pulseErrorText(pa_context_errno(raw)) : QStringLiteral("disconnected");
    closeStream();
    if (pendingStart) {
        // PA_ERR_NOENTITY, no such device, maps to `noDevice`; any other error maps to
        // `streamFailed`.
        failStart(startError(raw && pa_context_errno(raw) == PA_ERR_NOENTITY
                                 ? PulseCaptureStartError::Kind::noDevice
                                 : PulseCaptureStartError::Kind::streamFailed,
                             message));
        return;
    }
    if (handlers.interrupted)
        handlers.interrupted(message);
    // Try again at once; if nothing suitable is there, the next device change tries again.
    if (raw)
        begin();
}

// The connection to the sound server is gone, and the stream with it. While active the context
// keeps trying to connect again.
void PulseCaptureStream::Impl::connectionLost() {
    // Pending look-ups belong to the lost connection and are cancelled.
    operations.cancelAll();
    closeStream();
    connecting = false;
    recheck = false;
    if (pendingStart) {
        failStart(startError(PulseCaptureStartError::Kind::serverUnreachable));
        return;
    }
    if (handlers.interrupted)
        handlers.interrupted(QStringLiteral("connection to the sound server lost"));
}

// Connected again (a new server, perhaps with other devices): record from the target as it is now.
void PulseCaptureStream::Impl::reconnected() {
    // Nothing is done while a start waits, a stream exists or an attempt is under way.
    if (pendingStart || stream || connecting)
        return;
    logLine(QString::asprintf("[Nolari] PulseCaptureStream: %s: the sound server is back, recording again",
                              qPrintable(options.mediaName)));
    device.reset();
    begin();
}

// A server, sink or source change while recording: reconnect when the target moved elsewhere.
void PulseCaptureStream::Impl::reconsider() {
    // An attempt is under way; the change is looked at when it ends.
    if (connecting) {
        recheck = true;
        return;
    }
    if (options.target == Target::defaultSource) {
        // The server moves a default-following stream by itself; only a lost stream needs help.
        if (!stream)
            begin();
        return;
    }
    // Monitor target: only the current default sink name decides whether to move.
    connecting = true;
    operations.add(context->requestServerInfo([this](std::optional<PulseServerInfo> server) {
        connecting = false;
        // Nothing changes when no name is known, or when a live stream already records the monitor
        // of that sink.
        if (!server || server->defaultSinkName.isEmpty() ||
            (stream && device && device->sinkName == server->defaultSinkName)) {
            if (recheck) {
                recheck = false;
                reconsider();
            }
            return;
        }
        logLine(QString::asprintf("[Nolari] PulseCaptureStream: following the default sink to %s",
                                  qPrintable(server->defaultSinkName)));
        // `connecting` is set again before resolveMonitor(), so changes arriving during the new
        // look-ups are deferred.
        connecting = true;
        recheck = false;
        closeStream();
        resolveMonitor(*server);
    }));
}

// Callbacks are detached before disconnecting, so this stream's TERMINATED state never reaches
// onEnded(). Only a good stream is disconnected, and its error is stored only when a place for it
// is passed in.
void PulseCaptureStream::Impl::closeStream(std::optional<QString>* error) {
    streamReady = false;
    if (!stream)
        return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (PA_STREAM_IS_GOOD(state) && pa_stream_disconnect(stream) < 0 && error) {
        pa_context* raw = context->rawContext();
        *error = raw ? pulseErrorText(pa_context_errno(raw)) : QStringLiteral("disconnected");
    }
    pa_stream_unref(stream);
    stream = nullptr;
}

// The byte count is not needed; deliver() peeks until nothing is left.
void PulseCaptureStream::Impl::onStreamRead(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<Impl*>(userdata);
    if (stream == self->stream)
        self->deliver();
}

// Hands everything readable to the audio handler as one buffer.
void PulseCaptureStream::Impl::deliver() {
    // Data is drained and dropped even when not wanted, so audio read before the device is known
    // is never delivered later.
    const bool wanted = device && streamReady && frameBytes > 0 && handlers.audio;
    buffer.clear();
    while (true) {
        const void* data = nullptr;
        size_t bytes = 0;
        // A zero byte count means the stream is empty. Null data with a non-zero count is a hole.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        if (wanted) {
            // For example, 7680 bytes with 8-byte frames and 2 channels give 960 frames, which are
            // 1920 floats.
            const size_t samples = bytes / frameBytes * static_cast<size_t>(format.channels);
            if (data) {
                const auto* first = static_cast<const float*>(data);
                buffer.insert(buffer.end(), first, first + samples);
            } else {
                buffer.insert(buffer.end(), samples, 0.0f); // a hole: silence
            }
        }
        pa_stream_drop(stream);
    }
    if (!wanted || buffer.empty())
        return;
    const auto now = Clock::now();
    // Timing is refreshed at most once per kTimingUpdate. The operation is released at once
    // because no callback is needed.
    if (now - lastTimingUpdate >= kTimingUpdate) {
        lastTimingUpdate = now;
        if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr))
            pa_operation_unref(operation);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    // An unavailable or negative latency is reported as zero.
    if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
        latency = 0;
    const size_t frames = buffer.size() / static_cast<size_t>(format.channels);
    handlers.audio(buffer.data(), frames, format, std::chrono::microseconds(latency));
    if (stream && options.target == Target::defaultSinkMonitor)
        pollSinkLatency();
}

// Polls the monitored sink's latency by the sink name stored in `device`, at most once per
// kSinkLatencyPoll.
void PulseCaptureStream::Impl::pollSinkLatency() {
    const auto now = Clock::now();
    if (now - lastSinkPoll < kSinkLatencyPoll || !device)
        return;
    lastSinkPoll = now;
    operations.add(context->requestSinkInfo(device->sinkName, [this](std::optional<PulseSinkInfo> sink) {
        if (sink)
            sinkLatencyUs.store(sink->latency.count(), std::memory_order_relaxed);
    }));
}

} // namespace nolari
