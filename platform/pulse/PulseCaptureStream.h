#pragma once

#include "platform/pulse/PulseContext.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct pa_stream;

namespace nolari {

// The layout of the samples a capture stream delivers: 32-bit float, interleaved.
struct PulseStreamFormat {
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const PulseStreamFormat&) const = default;
};

// Why a capture stream could not start.
struct PulseCaptureStartError {
    enum class Kind {
        serverUnreachable, // no connection to the sound server (see `connectError`)
        noDevice,          // no default source, or no default sink to monitor
        notAMonitor,       // the default sink's monitor did not resolve to a monitor source
        streamFailed,      // the server refused or ended the stream (see `message`)
        timeout,           // the stream did not start in time
        stopped,           // stop() was called while starting
    };
    Kind kind = Kind::streamFailed;
    std::optional<PulseConnectError> connectError;
    QString message;
};

// A record stream on the sound server that keeps itself on its target:
// - `defaultSource`: the default source. The stream is connected without a device name, so the
//   server moves it whenever the default source changes; every move is reported.
// - `defaultSinkMonitor`: the monitor of the default sink, resolved by name and verified to be a
//   monitor source, connected by that name and never moved by the server (so it can never land
//   on a microphone). When the default sink changes or disappears it reconnects to the monitor of
//   the new default sink.
// Fragment sizes are set explicitly (the server's default is seconds of audio). Samples arrive as
// 32-bit float at the device's own rate and channel count; holes arrive as silence.
//
// Every handler runs on the context's loop thread with the loop lock held. After stop() returns
// no handler runs any more. start() and stop() are called outside the loop thread; a stop() from
// another thread while start() waits makes that start fail with `stopped`.
class PulseCaptureStream {
public:
    enum class Target { defaultSource, defaultSinkMonitor };

    struct Device {
        PulseSourceInfo source;
        // For a monitor: the sink it monitors.
        QString sinkName;
    };

    struct Handlers {
        // What the server delivered since the last call, as one buffer. `latency` is how long ago its
        // last sample was
        // captured (source latency plus what waited in the stream; refreshed about once a second).
        std::function<void(const float* samples, size_t frames, const PulseStreamFormat& format,
                           std::chrono::microseconds latency)>
            audio;
        // The stream is (again) recording from `device`: after start, a move or a reconnection.
        // Audio of a new device is delivered only after this.
        std::function<void(const Device& device)> deviceChanged;
        // The stream ended without stop() (device gone, server gone). A reconnection follows when
        // a suitable device is (or becomes) available; after a lost server, once the server is
        // back (the context is kept connected while the stream is active), on the default source
        // or the default sink's monitor of that moment.
        std::function<void(const QString& message)> interrupted;
    };

    struct Options {
        Target target = Target::defaultSource;
        QString mediaName;
        std::chrono::milliseconds fragment{20};
    };

    PulseCaptureStream(std::shared_ptr<PulseContext> context, Options options, Handlers handlers);
    ~PulseCaptureStream();

    PulseCaptureStream(const PulseCaptureStream&) = delete;
    PulseCaptureStream& operator=(const PulseCaptureStream&) = delete;

    // Connects and waits until the stream records from a known device, at most `timeout`. On
    // failure nothing stays connected.
    std::variant<Device, PulseCaptureStartError> start(std::chrono::milliseconds timeout);

    // Disconnects. Idempotent. Returns libpulse's error text when disconnecting failed.
    std::optional<QString> stop();

    bool isActive() const;

    // The latency of the sink whose monitor is recorded (polled about once a second); zero for a
    // source target.
    std::chrono::microseconds monitoredSinkLatency() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nolari
