#pragma once

#include "app/Audio/EchoReference.h"

#include <QString>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace nolari {

// In-process acoustic echo cancellation of the microphone (16 kHz mono) against the far-end
// signal of an EchoReference (webrtc audio processing: echo canceller with the extended filter
// and delay-agnostic alignment, high-pass filter; automatic gain control off). Works on whole
// 10 ms frames; the remainder of a buffer waits for the next one. Before each near frame it
// feeds the far frames captured up to that frame, then the estimated echo delay. Used from one
// thread at a time.
class EchoCanceller {
public:
    static constexpr int kRate = 16000;
    static constexpr size_t kFrame = kRate / 100;

    // The canceller, or the reason it could not be built.
    static std::variant<std::unique_ptr<EchoCanceller>, QString>
    create(std::shared_ptr<EchoReference> reference);
    ~EchoCanceller();

    // Near-end samples captured from `captureStartUs` on. Returns the completed frames with the
    // echo removed (a multiple of 10 ms, possibly none); valid until the next call.
    std::span<const float> process(std::span<const float> near, int64_t captureStartUs);

    // The echo delay reported for the last frame, in milliseconds.
    int lastReportedDelayMs() const { return m_lastDelayMs; }

private:
    EchoCanceller(std::shared_ptr<EchoReference> reference, webrtc::AudioProcessing* processing);
    void feedFar(int64_t untilUs);

    std::shared_ptr<EchoReference> m_reference;
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    std::vector<float> m_near;         // samples waiting for a whole frame
    int64_t m_nearStartUs = 0;         // capture time of m_near's first sample
    std::vector<float> m_far;          // far samples waiting for a whole frame
    std::optional<int64_t> m_farEndUs; // capture time just after the last far sample taken
    std::vector<float> m_output;
    std::vector<float> m_scratch;
    int m_lastDelayMs = 0;
};

} // namespace nolari
