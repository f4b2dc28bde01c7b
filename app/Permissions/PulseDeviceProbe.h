#pragma once

#include "app/Permissions/PermissionProbe.h"

#include <chrono>
#include <memory>

namespace nolari {

// The permission probe over the sound server (PulseAudio, or PipeWire's pulse server). It keeps
// one connection of its own, never autospawning a server, and a snapshot of the devices a
// recording would open: the default source and the default sink's monitor, exactly as the
// microphone and system-audio captures choose them. Server, sink and source events re-read the
// snapshot in the background; a lost connection makes it "not connected" at once and the next
// read of current() connects again. Nothing here blocks the main thread.
class PulseDeviceProbe final : public PermissionProbe {
public:
    // Starts connecting in the background. `timeout` bounds each connection attempt and each read.
    explicit PulseDeviceProbe(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~PulseDeviceProbe() override;

    PulseDeviceProbe(const PulseDeviceProbe&) = delete;
    PulseDeviceProbe& operator=(const PulseDeviceProbe&) = delete;

    std::optional<AudioDeviceSnapshot> current() override;
    QCoro::Task<AudioDeviceSnapshot> probe() override;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace nolari
