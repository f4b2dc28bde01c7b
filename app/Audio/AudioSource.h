#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <functional>

namespace nolari {

// One capture source of a call (the microphone or the system audio), delivering chunks of
// 16 kHz mono s16le PCM from its capture thread; never an empty one.
class AudioSource {
public:
    using ChunkHandler = std::function<void(const QByteArray& chunk)>;
    // true when the capture lost its device or the sound server and waits to record again; false
    // when its audio flows again. From the capture thread.
    using InterruptionHandler = std::function<void(bool interrupted)>;

    virtual ~AudioSource() = default;

    // Starts capturing into `onChunk`; raises AudioCaptureError. From the main thread.
    virtual QCoro::Task<void> start(ChunkHandler onChunk) = 0;

    // Stops capturing; any number of times. After it returns `onChunk` is not called again.
    virtual void stop() = 0;

    // Where interruptions of a running capture are reported; set before start(). A capture that
    // cannot be interrupted never calls it.
    virtual void setInterruptionHandler(InterruptionHandler handler) { (void)handler; }
};

} // namespace nolari
