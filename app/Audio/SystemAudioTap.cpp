/*
 * Captures the monitor of the default sink through a PulseCaptureStream. Each converted buffer
 * first feeds the shared EchoReference while a canceller listens, then goes to the chunk handler
 * as 16-bit bytes. State holds the stream, converter and run flags and is shared with the start
 * coroutine. stop clears the handler before stopping a running stream, and start throws a
 * no-output-device error when the stream cannot start.
 */
#include "app/Audio/SystemAudioTap.h"

#include "app/Audio/AudioFormatConverter.h"
#include "app/Audio/CaptureSupport.h"
#include "app/Audio/EchoReference.h"
#include "app/Audio/PCMConverter.h"
#include "core/Text/Log.h"

#include <cstdio>

namespace nolari {

struct SystemAudioTap::State : capture::CaptureState {
    State(std::shared_ptr<PulseContext> context, std::shared_ptr<EchoReference> reference)
        : context(std::move(context)), reference(std::move(reference)) {
        PulseCaptureStream::Handlers handlers;
        handlers.audio = [this](const float* samples, size_t frames, const PulseStreamFormat& format,
                                std::chrono::microseconds latency) {
            onAudio(samples, frames, format, latency);
        };
        handlers.deviceChanged = [](const PulseCaptureStream::Device& device) {
            logLine(
                QString::asprintf("[Nolari] SystemAudioTap: recording %s", qPrintable(device.source.name)));
        };
        handlers.interrupted = [this](const QString& message) {
            logLine(QString::asprintf("SystemAudioTap: stream stopped with error: %s", qPrintable(message)));
            reportInterrupted();
        };
        PulseCaptureStream::Options options;
        options.target = PulseCaptureStream::Target::defaultSinkMonitor;
        options.mediaName = QStringLiteral("Audio di sistema");
        options.fragment = capture::kFragment;
        stream = std::make_unique<PulseCaptureStream>(this->context, options, std::move(handlers));
    }

    void onAudio(const float* samples, size_t frames, const PulseStreamFormat& format,
                 std::chrono::microseconds latency);
    void stop();

    std::shared_ptr<PulseContext> context;
    std::shared_ptr<EchoReference> reference;
    AudioFormatConverter converter; // the stream's handlers only
};

void SystemAudioTap::State::onAudio(const float* samples, size_t frames, const PulseStreamFormat& format,
                                    std::chrono::microseconds latency) {
    const ChunkHandler handler = chunkHandler();
    if (!handler)
        return;
    reportFlowing();
    const auto converted =
        converter.convert(samples, frames, AudioFormat{format.sampleRate, format.channels});
    if (!converted)
        return;
    // The sink latency is refreshed on each buffer before the push, and nothing is pushed while no
    // canceller listens; push checks listening again under its own lock.
    if (reference && reference->isListening()) {
        reference->setSinkLatency(stream->monitoredSinkLatency());
        reference->push(*converted, capture::captureStartUs(latency, converted->size()));
    }
    // A short buffer may convert to nothing yet, and an empty chunk would end the audio at the
    // service.
    if (converted->empty())
        return;
    handler(PCMConverter::toInt16LE(*converted));
}

void SystemAudioTap::State::stop() {
    ++generation;
    starting = false;
    interrupted = false;
    // When the tap was not running, only the stream is stopped: its result is not logged and the
    // chunk handler is left set.
    if (!running.exchange(false)) {
        stream->stop();
        return;
    }
    // The handler is cleared before the stream stops, so a buffer arriving meanwhile is dropped in
    // onAudio.
    setChunkHandler(nullptr);
    if (const auto error = stream->stop())
        logLine(QString::asprintf("SystemAudioTap: stopCapture failed: %s", qPrintable(*error)));
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<PulseContext> context,
                               std::shared_ptr<EchoReference> reference)
    : m_state(std::make_shared<State>(context ? std::move(context) : std::make_shared<PulseContext>(),
                                      std::move(reference))) {}

SystemAudioTap::~SystemAudioTap() {
    m_state->stop();
}

QCoro::Task<void> SystemAudioTap::start(ChunkHandler onChunk) {
    // This copy keeps the state alive across the await if the tap is destroyed meanwhile.
    const std::shared_ptr<State> state = m_state;
    auto starting = capture::startStream(state, std::move(onChunk));
    const std::optional<capture::StartResult> result = co_await std::move(starting);
    if (!result)
        co_return;
    // A start error becomes an AudioCaptureError of kind noOutputDevice; an empty result returns
    // without marking the tap running.
    if (const auto* error = std::get_if<PulseCaptureStartError>(&*result))
        throw capture::startFailure(*error, AudioCaptureError::Kind::noOutputDevice);
    state->running = true;
}

void SystemAudioTap::setInterruptionHandler(InterruptionHandler handler) {
    m_state->setInterruptionHandler(std::move(handler));
}

void SystemAudioTap::stop() {
    m_state->stop();
}

bool SystemAudioTap::isCapturing() const {
    return m_state->running;
}

} // namespace nolari
