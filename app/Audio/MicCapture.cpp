/*
 * Captures the default source through a PulseCaptureStream whose handlers convert each buffer,
 * pass it through an in-process EchoCanceller unless the source cancels echo itself, and hand it
 * on as 16-bit chunks. The canceller is built on a device report when echo cancellation is asked
 * for, and it switches the shared EchoReference to listening so the system-audio side starts
 * pushing. shutDown stops the stream before releasing the canceller and clearing per-run flags.
 * start turns a failed start or a monitor source into an error after shutting down.
 */
#include "app/Audio/MicCapture.h"

#include "app/Audio/AudioFormatConverter.h"
#include "app/Audio/CaptureSupport.h"
#include "app/Audio/EchoCanceller.h"
#include "app/Audio/PCMConverter.h"
#include "core/Text/Log.h"

#include <cstdio>

namespace nolari {

// start copies the shared_ptr before awaiting, so State stays alive for the awaiting coroutine
// after the MicCapture is destroyed.
struct MicCapture::State : capture::CaptureState {
    State(bool echoCancellation, std::shared_ptr<PulseContext> context,
          std::shared_ptr<EchoReference> reference)
        : echoCancellation(echoCancellation), context(std::move(context)), reference(std::move(reference)) {
        PulseCaptureStream::Handlers handlers;
        // The handlers capture the State itself, which is why the stream is stopped before
        // anything they use is torn down.
        handlers.audio = [this](const float* samples, size_t frames, const PulseStreamFormat& format,
                                std::chrono::microseconds latency) {
            onAudio(samples, frames, format, latency);
        };
        handlers.deviceChanged = [this](const PulseCaptureStream::Device& device) { onDevice(device); };
        handlers.interrupted = [this](const QString& message) {
            logLine(QString::asprintf("[Nolari] MicCapture: stream interrupted: %s", qPrintable(message)));
            reportInterrupted();
        };
        PulseCaptureStream::Options options;
        options.target = PulseCaptureStream::Target::defaultSource;
        options.mediaName = QStringLiteral("Microfono");
        options.fragment = capture::kFragment;
        stream = std::make_unique<PulseCaptureStream>(this->context, options, std::move(handlers));
    }

    ~State() {
        stream->stop();
        releaseCanceller();
    }

    void onAudio(const float* samples, size_t frames, const PulseStreamFormat& format,
                 std::chrono::microseconds latency);
    void onDevice(const PulseCaptureStream::Device& device);
    void releaseCanceller();
    void shutDown();

    const bool echoCancellation;
    std::shared_ptr<PulseContext> context;
    std::shared_ptr<EchoReference> reference;

    // Used by the stream's handlers on the loop thread (and after the stream stopped).
    AudioFormatConverter converter;
    // Built at most once per run in onDevice; cancellerUnavailable keeps a failed build from being
    // retried until shutDown clears it.
    std::unique_ptr<EchoCanceller> canceller;
    bool cancellerUnavailable = false;
    bool onMonitor = false;
    bool sourceCancelsEcho = false;

    // Atomic because didEnableVoiceProcessing reads it outside the loop thread on which onDevice
    // sets it.
    std::atomic<bool> voiceProcessingEnabled{false};
};

void MicCapture::State::onDevice(const PulseCaptureStream::Device& device) {
    // Refreshed on every device report, so a move to a monitor drops audio in onAudio and a move
    // back resumes it.
    onMonitor = device.source.isMonitor();
    sourceCancelsEcho = device.source.isEchoCanceller;
    if (onMonitor)
        logLine(
            QString::asprintf("[Nolari] MicCapture: %s is a monitor, not a microphone: its audio is dropped",
                              qPrintable(device.source.name)));
    if (!echoCancellation || sourceCancelsEcho || canceller || cancellerUnavailable)
        return;
    auto made = EchoCanceller::create(reference);
    if (auto* error = std::get_if<QString>(&made)) {
        logLine(QString::asprintf("[Nolari] Voice processing (AEC) non disponibile: %s", qPrintable(*error)));
        cancellerUnavailable = true;
        return;
    }
    canceller = std::move(std::get<std::unique_ptr<EchoCanceller>>(made));
    voiceProcessingEnabled = true;
    // Listening lets the system-audio side push far samples; releaseCanceller turns it off again.
    if (reference)
        reference->setListening(true);
}

void MicCapture::State::onAudio(const float* samples, size_t frames, const PulseStreamFormat& format,
                                std::chrono::microseconds latency) {
    const ChunkHandler handler = chunkHandler();
    // Buffers are dropped before reportFlowing, so audio from a monitor or after stop does not
    // count as flowing.
    if (!handler || onMonitor)
        return;
    reportFlowing();
    const auto converted =
        converter.convert(samples, frames, AudioFormat{format.sampleRate, format.channels});
    if (!converted)
        return;
    std::span<const float> out = *converted;
    // The canceller is bypassed while the current source cancels echo itself, even if it was built
    // for an earlier source.
    if (canceller && !sourceCancelsEcho)
        out = canceller->process(out, capture::captureStartUs(latency, out.size()));
    // The canceller gives whole 10 ms frames and the converter what it completed: either may give
    // nothing for a short buffer, and an empty chunk would end the audio at the service.
    if (out.empty())
        return;
    handler(PCMConverter::toInt16LE(out));
}

void MicCapture::State::releaseCanceller() {
    // Does nothing when this object built no canceller, so shutDown and the destructor may both
    // call it.
    if (!voiceProcessingEnabled)
        return;
    canceller.reset();
    if (reference)
        reference->setListening(false);
    voiceProcessingEnabled = false;
}

void MicCapture::State::shutDown() {
    ++generation;
    starting = false;
    running = false;
    stream->stop();
    // No handler runs any more: the stream's state is ours again.
    releaseCanceller();
    // Cleared so the next start tries the canceller again, and a stale monitor flag drops no audio
    // before the next device report.
    cancellerUnavailable = false;
    onMonitor = false;
    interrupted = false;
    setChunkHandler(nullptr);
}

MicCapture::MicCapture(bool echoCancellation, std::shared_ptr<PulseContext> context,
                       std::shared_ptr<EchoReference> reference)
    : m_state(std::make_shared<State>(echoCancellation,
                                      context ? std::move(context) : std::make_shared<PulseContext>(),
                                      std::move(reference))) {}

MicCapture::~MicCapture() {
    m_state->shutDown();
}

QCoro::Task<void> MicCapture::start(ChunkHandler onChunk) {
    const std::shared_ptr<State> state = m_state;
    auto starting = capture::startStream(state, std::move(onChunk));
    const std::optional<capture::StartResult> result = co_await std::move(starting);
    if (!result)
        co_return;
    // Shutting down before the throw releases the stream and any canceller that a device report
    // built during the start.
    if (const auto* error = std::get_if<PulseCaptureStartError>(&*result)) {
        const AudioCaptureError failure =
            capture::startFailure(*error, AudioCaptureError::Kind::noMicrophone);
        state->shutDown();
        throw failure;
    }
    // Checked on the device the start resolved, since onDevice only drops a monitor's audio and
    // never fails the start.
    if (std::get<PulseCaptureStream::Device>(*result).source.isMonitor()) {
        state->shutDown();
        throw AudioCaptureError(AudioCaptureError::Kind::noMicrophone);
    }
    state->running = true;
}

void MicCapture::setInterruptionHandler(InterruptionHandler handler) {
    m_state->setInterruptionHandler(std::move(handler));
}

void MicCapture::stop() {
    m_state->shutDown();
}

bool MicCapture::echoCancellation() const {
    return m_state->echoCancellation;
}

bool MicCapture::didEnableVoiceProcessing() const {
    return m_state->voiceProcessingEnabled;
}

bool MicCapture::isRunning() const {
    return m_state->running;
}

} // namespace nolari
