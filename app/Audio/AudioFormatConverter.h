#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

struct soxr;

namespace nolari {

// The layout of incoming samples: 32-bit float, interleaved.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const AudioFormat&) const = default;
};

// Turns buffers of one capture source into 16 kHz mono float. The channels are averaged, then a
// streaming resampler (soxr, 16-bit quality, minimum phase, low latency) keeps its state across
// consecutive buffers; it is rebuilt only when the source format changes. Used from one thread at
// a time.
class AudioFormatConverter {
public:
    static constexpr int kTargetRate = 16000;

    AudioFormatConverter() = default;
    ~AudioFormatConverter();
    AudioFormatConverter(const AudioFormatConverter&) = delete;
    AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

    // The buffer's samples at 16 kHz mono (possibly none), or nothing when the format cannot be
    // converted. The result stays valid until the next call.
    std::optional<std::span<const float>> convert(const float* interleaved, size_t frames,
                                                  AudioFormat format);

    // Output frames reserved for one buffer: 16000 / rate × frames, truncated, plus 16.
    static size_t outputCapacity(double sampleRate, size_t frames);

    // How many resamplers were built so far.
    int builds() const { return m_builds; }

private:
    bool rebuild(AudioFormat format);

    soxr* m_resampler = nullptr;
    std::optional<AudioFormat> m_sourceFormat;
    int m_builds = 0;
    std::vector<float> m_mono;
    std::vector<float> m_output;
};

} // namespace nolari
