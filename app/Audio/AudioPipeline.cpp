#include "app/Audio/AudioPipeline.h"

#include "app/Audio/EchoReference.h"
#include "app/Audio/MicCapture.h"
#include "app/Audio/SystemAudioTap.h"
#include "core/Transcription/TranscriptionBackend.h"
#include "platform/pulse/PulseContext.h"

namespace nolari {

struct AudioPipeline::State {
    std::shared_ptr<TranscriptionBackend> backend;
    std::unique_ptr<AudioSource> mic;
    std::unique_ptr<AudioSource> system;
    bool stopRequested = false;

    void stopBoth() {
        mic->stop();
        system->stop();
    }
};

AudioPipeline::AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, bool echoCancellation)
    : m_state(std::make_shared<State>()) {
    auto context = std::make_shared<PulseContext>();
    auto reference = echoCancellation ? std::make_shared<EchoReference>() : nullptr;
    m_state->backend = std::move(backend);
    m_state->mic = std::make_unique<MicCapture>(echoCancellation, context, reference);
    m_state->system = std::make_unique<SystemAudioTap>(context, reference);
}

AudioPipeline::AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, std::unique_ptr<AudioSource> mic,
                             std::unique_ptr<AudioSource> system)
    : m_state(std::make_shared<State>()) {
    m_state->backend = std::move(backend);
    m_state->mic = std::move(mic);
    m_state->system = std::move(system);
}

AudioPipeline::~AudioPipeline() {
    // A start still under way sees the request when it resumes.
    m_state->stopRequested = true;
    m_state->stopBoth();
}

QCoro::Task<void> AudioPipeline::start() {
    const std::shared_ptr<State> state = m_state;
    state->stopRequested = false;
    const std::shared_ptr<TranscriptionBackend> backend = state->backend;
    // Each call is a statement of its own: no temporary lives across a suspension.
    QCoro::Task<void> micStart =
        state->mic->start([backend](const QByteArray& chunk) { backend->send(chunk, Speaker::me); });
    co_await std::move(micStart);
    if (state->stopRequested) {
        state->stopBoth();
        co_return;
    }
    try {
        QCoro::Task<void> systemStart = state->system->start(
            [backend](const QByteArray& chunk) { backend->send(chunk, Speaker::remote); });
        co_await std::move(systemStart);
    } catch (...) {
        state->mic->stop();
        throw;
    }
    if (state->stopRequested)
        state->stopBoth();
}

QCoro::Task<void> AudioPipeline::stop() {
    const std::shared_ptr<State> state = m_state;
    state->stopRequested = true;
    state->stopBoth();
    co_return;
}

} // namespace nolari
