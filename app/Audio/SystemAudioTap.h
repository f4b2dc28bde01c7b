#pragma once

#include "app/Audio/AudioSource.h"

#include <memory>

namespace nolari {

class EchoReference;
class PulseContext;

// The system audio: the monitor of the sound server's default sink (what the computer plays;
// this application plays nothing), converted to 16 kHz mono s16le chunks. The monitor is
// resolved by name and verified to be a monitor, so the microphone is never taken for it. When
// the default sink changes or disappears the capture moves to the monitor of the new default
// sink. When the sound server goes away (a restart) the capture records again as soon as a server
// answers, and reports the interruption meanwhile. What it captures also feeds `reference`, the far-end
// signal of the microphone's echo canceller.
class SystemAudioTap : public AudioSource {
public:
    // Without a context the capture makes its own connection to the sound server.
    explicit SystemAudioTap(std::shared_ptr<PulseContext> context = {},
                            std::shared_ptr<EchoReference> reference = {});
    ~SystemAudioTap() override;

    QCoro::Task<void> start(ChunkHandler onChunk) override;
    void stop() override;
    void setInterruptionHandler(InterruptionHandler handler) override;

    bool isCapturing() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace nolari
