/*
 * Runs the microphone and system-audio captures of one recording over a shared State. Coroutines
 * and queued callbacks keep that State alive, or find it gone through a weak pointer. start()
 * launches the microphone and then the system audio, each feeding the backend with its speaker,
 * and checks after each await whether a stop came meanwhile. Interruption reports from the capture
 * threads are posted to the application object's thread and merged into one flag, so the handler
 * hears only when the combined state flips.
 */
#include "app/Audio/AudioPipeline.h"

#include "app/Audio/EchoReference.h"
#include "app/Audio/MicCapture.h"
#include "app/Audio/SystemAudioTap.h"
#include "core/Transcription/TranscriptionBackend.h"
#include "platform/pulse/PulseContext.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace nolari {

struct AudioPipeline::State {
    std::shared_ptr<TranscriptionBackend> backend;
    std::unique_ptr<AudioSource> mic;
    std::unique_ptr<AudioSource> system;
    bool stopRequested = false;
    std::function<void(bool)> onInterruption;
    bool micInterrupted = false;
    bool systemInterrupted = false;

    // Clearing both flags after the stops tells the handler that a reported interruption has
    // ended.
    void stopBoth() {
        mic->stop();
        system->stop();
        setInterrupted(micInterrupted, false);
        setInterrupted(systemInterrupted, false);
    }

    bool interrupted() const { return micInterrupted || systemInterrupted; }

    // Example: the microphone is already interrupted and the system audio becomes interrupted.
    // interrupted() is true both before and after, so the handler is not called; it is called only
    // when the first flag rises or the last one falls.
    void setInterrupted(bool& flag, bool value) {
        const bool before = interrupted();
        flag = value;
        if (interrupted() != before && onInterruption)
            onInterruption(interrupted());
    }

    // The sources report on their capture thread; the flags live on the main thread.
    static void watch(const std::shared_ptr<State>& state) {
        const std::weak_ptr<State> weak = state;
        // Builds one reporter per flag through a pointer to member, so both captures share the
        // same posting code.
        const auto reporter = [weak](bool State::*flag) {
            return [weak, flag](bool value) {
                QObject* mainThread = QCoreApplication::instance();
                if (!mainThread)
                    return;
                QMetaObject::invokeMethod(
                    mainThread,
                    [weak, flag, value] {
                        const std::shared_ptr<State> state = weak.lock();
                        // A report arriving after a stop is dropped, so it cannot raise again an
                        // interruption that stopBoth cleared.
                        if (state && !state->stopRequested)
                            state->setInterrupted(state.get()->*flag, value);
                    },
                    Qt::QueuedConnection);
            };
        };
        state->mic->setInterruptionHandler(reporter(&State::micInterrupted));
        state->system->setInterruptionHandler(reporter(&State::systemInterrupted));
    }
};

AudioPipeline::AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, bool echoCancellation)
    : m_state(std::make_shared<State>()) {
    auto context = std::make_shared<PulseContext>();
    // Without echo cancellation no reference is made, and both captures get a null one.
    auto reference = echoCancellation ? std::make_shared<EchoReference>() : nullptr;
    m_state->backend = std::move(backend);
    m_state->mic = std::make_unique<MicCapture>(echoCancellation, context, reference);
    m_state->system = std::make_unique<SystemAudioTap>(context, reference);
    State::watch(m_state);
}

AudioPipeline::AudioPipeline(std::shared_ptr<TranscriptionBackend> backend, std::unique_ptr<AudioSource> mic,
                             std::unique_ptr<AudioSource> system)
    : m_state(std::make_shared<State>()) {
    m_state->backend = std::move(backend);
    m_state->mic = std::move(mic);
    m_state->system = std::move(system);
    State::watch(m_state);
}

AudioPipeline::~AudioPipeline() {
    // A start still under way sees the request when it resumes.
    m_state->stopRequested = true;
    // Cleared before stopBoth, so that clearing the flags during destruction tells no one.
    m_state->onInterruption = nullptr;
    m_state->stopBoth();
}

QCoro::Task<void> AudioPipeline::start() {
    const std::shared_ptr<State> state = m_state;
    // Reset so that a start following an earlier stop is not cancelled at once.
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
        // The microphone is already running here, so it is stopped before the system audio's error
        // reaches the caller.
        state->mic->stop();
        throw;
    }
    if (state->stopRequested)
        state->stopBoth();
}

void AudioPipeline::setInterruptionHandler(std::function<void(bool interrupted)> handler) {
    m_state->onInterruption = std::move(handler);
}

bool AudioPipeline::isInterrupted() const {
    return m_state->interrupted();
}

QCoro::Task<void> AudioPipeline::stop() {
    const std::shared_ptr<State> state = m_state;
    state->stopRequested = true;
    // Both stops run synchronously, and the task finishes at once.
    state->stopBoth();
    co_return;
}

} // namespace nolari
