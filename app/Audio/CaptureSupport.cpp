/*
 * Holds what the two capture sources share: the locked handler slots, edge-triggered interruption
 * reports, the background start with its stop check, and the mapping from stream start errors to
 * capture errors. Handlers are copied under the lock and called outside it, so a handler may set
 * handlers itself without deadlocking on the mutex.
 */
#include "app/Audio/CaptureSupport.h"

#include "core/Background.h"

namespace nolari::capture {

AudioSource::ChunkHandler CaptureState::chunkHandler() {
    std::lock_guard guard(mutex);
    return onChunk;
}

void CaptureState::setChunkHandler(AudioSource::ChunkHandler handler) {
    std::lock_guard guard(mutex);
    onChunk = std::move(handler);
}

void CaptureState::setInterruptionHandler(AudioSource::InterruptionHandler handler) {
    std::lock_guard guard(mutex);
    onInterruption = std::move(handler);
}

void CaptureState::reportInterrupted() {
    // exchange makes the report edge-triggered: only the first interruption after flowing audio
    // calls the handler.
    if (!interrupted.exchange(true))
        notifyInterruption(true);
}

void CaptureState::reportFlowingAgain() {
    if (interrupted.exchange(false))
        notifyInterruption(false);
}

void CaptureState::notifyInterruption(bool value) {
    AudioSource::InterruptionHandler handler;
    {
        std::lock_guard guard(mutex);
        handler = onInterruption;
    }
    if (handler)
        handler(value);
}

QCoro::Task<std::optional<StartResult>> startStream(std::shared_ptr<CaptureState> state,
                                                    AudioSource::ChunkHandler onChunk) {
    state->setChunkHandler(std::move(onChunk));
    // The handler is stored even when a start is already running or under way, so a repeated start
    // replaces the callback without opening a second stream.
    if (state->running || state->starting)
        co_return std::nullopt;
    state->starting = true;
    const int generation = state->generation;
    auto starting = runInBackground([state] { return state->stream->start(kStartTimeout); });
    StartResult result = co_await std::move(starting);
    // Stops bump the generation, so a mismatch means a stop ran while the start was away; the
    // newly started stream is then stopped here.
    if (state->generation != generation) {
        // Stopped while starting: leave nothing running.
        state->stream->stop();
        co_return std::nullopt;
    }
    state->starting = false;
    co_return result;
}

int64_t captureStartUs(std::chrono::microseconds latency, size_t samples16k) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Example: a latency of 30 ms and 320 samples (20 ms at 16 kHz), read at time T, give T −
    // 30000 − 20000 µs.
    return now.count() - latency.count() - static_cast<int64_t>(samples16k) * 1000000 / 16000;
}

AudioCaptureError startFailure(const PulseCaptureStartError& error, AudioCaptureError::Kind noDevice) {
    using Kind = PulseCaptureStartError::Kind;
    switch (error.kind) {
    case Kind::serverUnreachable:
        return AudioCaptureError(AudioCaptureError::Kind::soundServerUnreachable);
    case Kind::noDevice:
    case Kind::notAMonitor:
        return AudioCaptureError(noDevice);
    case Kind::timeout:
        return AudioCaptureError(AudioCaptureError::Kind::streamFailed, QStringLiteral("nessuna risposta"));
    case Kind::streamFailed:
    case Kind::stopped:
        break;
    }
    // Stream failures and stops carry the stream's own message as the detail.
    return AudioCaptureError(AudioCaptureError::Kind::streamFailed, error.message);
}

} // namespace nolari::capture
