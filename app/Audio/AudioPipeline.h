#pragma once

#include "app/Audio/AudioSource.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace nolari {

class TranscriptionBackend;

// The two captures of one recording: the microphone goes to the backend as `me`, the system
// audio as `remote`; never mixed. Starts the microphone first, then the system audio; stops the
// microphone first, then the system audio. Used from the main thread.
class AudioPipeline {
public:
    // The microphone and system-audio captures over one connection to the sound server, with the
    // system audio as the echo canceller's far end when `echoCancellation` is set.
    AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, bool echoCancellation);
    AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, std::unique_ptr<AudioSource> mic,
                  std::unique_ptr<AudioSource> system);
    ~AudioPipeline();

    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

    // Raises the capture's AudioCaptureError; a failing system audio leaves the microphone
    // stopped. A stop() that arrives while starting is honoured when the start returns.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();

    // Told on the main thread whenever the audio of the call is interrupted (either capture lost
    // its device or the sound server and waits to record again) and when both flow again; told
    // nothing after stop() (which ends an interruption).
    void setInterruptionHandler(std::function<void(bool interrupted)> handler);
    bool isInterrupted() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace nolari
