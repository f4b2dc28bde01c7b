/*
 * Wraps WebRTC audio processing as an echo canceller. Near-end microphone audio is cut into frames
 * of kFrame samples, which the timing treats as 10 ms each. Before each frame, the far-end
 * reference up to that frame's time is fed to the reverse stream. Timestamps on both sides give
 * the stream delay per frame, and far samples are held back when the echo delay exceeds 150 ms.
 * Samples short of a full frame wait for the next call on either side.
 */
#include "app/Audio/EchoCanceller.h"

#include <algorithm>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

namespace nolari {

namespace {

constexpr int64_t kFrameUs = 10000;
// Larger echo delays are absorbed by holding the far frames back, so that the delay reported to
// the canceller stays within what it aligns well.
constexpr int64_t kMaxReportedDelayUs = 150000;
// Upper bound, in milliseconds, of the delay given to set_stream_delay_ms.
constexpr int kMaxDelayMs = 500;

} // namespace

std::variant<std::unique_ptr<EchoCanceller>, QString>
EchoCanceller::create(std::shared_ptr<EchoReference> reference) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    webrtc::AudioProcessing* processing = webrtc::AudioProcessing::Create(config);
    if (!processing)
        return QStringLiteral("impossibile creare l'elaborazione audio");
    // Deletes the processing object on each setup failure, since no EchoCanceller owns it yet.
    const auto failed = [processing](const char* what) {
        delete processing;
        return QString::fromLatin1(what);
    };
    if (processing->gain_control()->Enable(false) != webrtc::AudioProcessing::kNoError)
        return failed("gain control");
    if (processing->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError)
        return failed("high-pass filter");
    webrtc::EchoCancellation* echo = processing->echo_cancellation();
    if (echo->enable_drift_compensation(false) != webrtc::AudioProcessing::kNoError ||
        echo->set_suppression_level(webrtc::EchoCancellation::kHighSuppression) !=
            webrtc::AudioProcessing::kNoError ||
        echo->Enable(true) != webrtc::AudioProcessing::kNoError)
        return failed("echo cancellation");
    return std::unique_ptr<EchoCanceller>(new EchoCanceller(std::move(reference), processing));
}

EchoCanceller::EchoCanceller(std::shared_ptr<EchoReference> reference, webrtc::AudioProcessing* processing)
    : m_reference(std::move(reference)), m_processing(processing) {
    m_output.reserve(kRate);
    // One frame of scratch space receives each processed frame before it is copied out.
    m_scratch.resize(kFrame);
}

EchoCanceller::~EchoCanceller() = default;

void EchoCanceller::feedFar(int64_t untilUs) {
    if (!m_reference)
        return;
    // The end time changes only when take answers one, so m_farEndUs keeps the last known end.
    if (const auto end = m_reference->take(untilUs, m_far))
        m_farEndUs = end;
    const webrtc::StreamConfig config(kRate, 1);
    size_t offset = 0;
    while (m_far.size() - offset >= kFrame) {
        const float* source = m_far.data() + offset;
        float* destination = m_scratch.data();
        m_processing->ProcessReverseStream(&source, config, config, &destination);
        offset += kFrame;
    }
    // Far samples short of a full frame stay for the next call.
    m_far.erase(m_far.begin(), m_far.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::span<const float> EchoCanceller::process(std::span<const float> near, int64_t captureStartUs) {
    m_output.clear();
    // The waiting remainder was captured just before this buffer.
    m_nearStartUs = captureStartUs - static_cast<int64_t>(m_near.size()) * 1000000 / kRate;
    m_near.insert(m_near.end(), near.begin(), near.end());

    const int64_t echoDelayUs = m_reference ? m_reference->sinkLatency().count() : 0;
    // Example: a sink latency of 200 ms gives a hold-back of 50 ms, so far samples are fed only up
    // to 50 ms before the frame's end, and the reported delay starts from 150 ms.
    const int64_t holdBackUs = std::max<int64_t>(0, echoDelayUs - kMaxReportedDelayUs);
    const webrtc::StreamConfig config(kRate, 1);
    size_t offset = 0;
    while (m_near.size() - offset >= kFrame) {
        const int64_t frameStartUs = m_nearStartUs + static_cast<int64_t>(offset) * 1000000 / kRate;
        feedFar(frameStartUs + kFrameUs - holdBackUs);
        // The far samples handed to the canceller end at farFedUs; the echo in this frame comes
        // from echoDelayUs before it.
        int64_t delayUs = echoDelayUs - holdBackUs;
        // The gap between the target time and where fed far audio ends is taken off the delay.
        // Example: an echo of 100 ms, no hold-back, and far audio fed until 8 ms before the
        // frame's end give 92 ms.
        if (m_farEndUs) {
            const int64_t farFedUs = *m_farEndUs - static_cast<int64_t>(m_far.size()) * 1000000 / kRate;
            delayUs -= frameStartUs + kFrameUs - holdBackUs - farFedUs;
        }
        // Whole milliseconds clamped to 0..500; a negative result reports 0.
        m_lastDelayMs = std::clamp(static_cast<int>(delayUs / 1000), 0, kMaxDelayMs);
        m_processing->set_stream_delay_ms(m_lastDelayMs);
        const float* source = m_near.data() + offset;
        float* destination = m_scratch.data();
        m_processing->ProcessStream(&source, config, config, &destination);
        m_output.insert(m_output.end(), m_scratch.begin(), m_scratch.end());
        offset += kFrame;
    }
    // Near samples short of a frame wait for the next buffer, and their start time is recomputed
    // from their count then.
    m_near.erase(m_near.begin(), m_near.begin() + static_cast<std::ptrdiff_t>(offset));
    // Points into m_output, which the next call clears, so the span is valid only until then.
    return m_output;
}

} // namespace nolari
