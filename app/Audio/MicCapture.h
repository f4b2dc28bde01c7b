#pragma once

#include "app/Audio/AudioSource.h"

#include <memory>

namespace nolari {

class EchoReference;
class PulseContext;

// The microphone: the sound server's default source, followed when the default changes,
// converted to 16 kHz mono s16le chunks. A default source that is a monitor (what the server
// falls back to without any microphone) is not the user: starting fails, and while a later
// change leaves the stream on a monitor its audio is dropped. When the sound server goes away (a
// restart) the capture records again from the default source as soon as a server answers, and
// reports the interruption meanwhile.
//
// With echo cancellation on, the chunks pass an in-process echo canceller fed with the system
// audio from `reference`, unless the source already is an echo-cancelling filter of the sound
// server (then it is left alone and no second canceller is added). Automatic gain control is
// never used.
class MicCapture : public AudioSource {
public:
    // Without a context the capture makes its own connection to the sound server.
    explicit MicCapture(bool echoCancellation, std::shared_ptr<PulseContext> context = {},
                        std::shared_ptr<EchoReference> reference = {});
    ~MicCapture() override;

    QCoro::Task<void> start(ChunkHandler onChunk) override;
    void stop() override;
    void setInterruptionHandler(InterruptionHandler handler) override;

    bool echoCancellation() const;
    // This object switched the in-process canceller on (and switches it off at stop).
    bool didEnableVoiceProcessing() const;
    bool isRunning() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace nolari
