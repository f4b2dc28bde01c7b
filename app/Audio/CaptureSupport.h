#pragma once

#include "app/Audio/AudioCaptureError.h"
#include "app/Audio/AudioSource.h"
#include "platform/pulse/PulseCaptureStream.h"

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace nolari::capture {

// How long starting a capture may take before it counts as failed.
inline constexpr std::chrono::seconds kStartTimeout{5};
// The size of the buffers asked of the sound server.
inline constexpr std::chrono::milliseconds kFragment{20};

// What the microphone and the system-audio capture share: the stream, the chunk callback under its
// lock, and the start bookkeeping (main thread).
struct CaptureState {
    std::unique_ptr<PulseCaptureStream> stream;

    std::mutex mutex;
    AudioSource::ChunkHandler onChunk;               // guarded by mutex
    AudioSource::InterruptionHandler onInterruption; // guarded by mutex
    // The stream was interrupted and no audio has come since (loop thread, cleared at stop).
    std::atomic<bool> interrupted{false};

    std::atomic<bool> running{false};
    // Main thread only.
    bool starting = false;
    int generation = 0; // counts stops, so that a start can tell it was overtaken

    AudioSource::ChunkHandler chunkHandler();
    void setChunkHandler(AudioSource::ChunkHandler handler);
    void setInterruptionHandler(AudioSource::InterruptionHandler handler);
    // From the stream's handlers: the stream ended without a stop; audio arrived (cheap unless
    // it follows an interruption).
    void reportInterrupted();
    void reportFlowing() {
        if (interrupted.load(std::memory_order_relaxed))
            reportFlowingAgain();
    }
    void reportFlowingAgain();
    void notifyInterruption(bool value);
};

using StartResult = std::variant<PulseCaptureStream::Device, PulseCaptureStartError>;

// Stores the callback, then starts the stream off the main thread. Nothing when the capture is
// already running or starting, or when a stop came meanwhile (the stream is then stopped again).
QCoro::Task<std::optional<StartResult>> startStream(std::shared_ptr<CaptureState> state,
                                                    AudioSource::ChunkHandler onChunk);

// The steady-clock time, in microseconds, at which the first of `samples16k` samples was captured,
// for a buffer read now whose last sample was captured `latency` ago.
int64_t captureStartUs(std::chrono::microseconds latency, size_t samples16k);

// The capture error for a failed stream start; `noDevice` is the kind to use for a missing device.
AudioCaptureError startFailure(const PulseCaptureStartError& error, AudioCaptureError::Kind noDevice);

} // namespace nolari::capture
