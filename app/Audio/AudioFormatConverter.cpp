/*
 * Converts interleaved float buffers to 16 kHz mono. The channels are averaged into a reused
 * buffer, then soxr resamples when the source rate differs from the target. The resampler is
 * created on the first buffer and rebuilt whenever a buffer's format differs from the last one,
 * which also restarts its filter state. At the target rate no resampler exists and the downmix is
 * returned as it is.
 */
#include "app/Audio/AudioFormatConverter.h"

#include "core/Text/Log.h"

#include <cstdio>
#include <soxr.h>

namespace nolari {

AudioFormatConverter::~AudioFormatConverter() {
    if (m_resampler)
        soxr_delete(m_resampler);
}

size_t AudioFormatConverter::outputCapacity(double sampleRate, size_t frames) {
    // Example: 48000 Hz with 960 frames gives 16000 / 48000 × 960 = 320, plus 16 = 336 slots. If
    // soxr still needs more, convert() doubles the buffer.
    return static_cast<size_t>(static_cast<double>(kTargetRate) / sampleRate * static_cast<double>(frames)) +
           16;
}

bool AudioFormatConverter::rebuild(AudioFormat format) {
    if (m_resampler) {
        soxr_delete(m_resampler);
        m_resampler = nullptr;
    }
    // Cleared before anything can fail, so after a failed rebuild the next buffer tries again
    // instead of using a missing resampler.
    m_sourceFormat.reset();
    if (format.sampleRate <= 0 || format.channels <= 0)
        return false;
    if (format.sampleRate != kTargetRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // 16-bit precision (the chunks are 16-bit PCM) with the passband to about 7.3 kHz, and a
        // minimum-phase filter computed in small blocks: what goes in comes out within the same or
        // the next 20 ms buffer. Linear phase at 20 bits held each buffer back by one to two more.
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ | SOXR_MINIMUM_PHASE, 0);
        // Uses one thread, with large DFTs of 2^10 points, keeping the filter's blocks small.
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        runtime.log2_large_dft_size = 10;
        soxr_error_t error = nullptr;
        // One channel, because the downmix happens before resampling.
        m_resampler = soxr_create(format.sampleRate, kTargetRate, 1, &error, &io, &quality, &runtime);
        if (!m_resampler) {
            logLine(QString::asprintf("[Nolari] AudioFormatConverter: no resampler for %d Hz: %s",
                                      format.sampleRate, error ? error : "?"));
            return false;
        }
    }
    m_sourceFormat = format;
    ++m_builds;
    return true;
}

std::optional<std::span<const float>> AudioFormatConverter::convert(const float* interleaved, size_t frames,
                                                                    AudioFormat format) {
    if (!m_sourceFormat || *m_sourceFormat != format) {
        if (!rebuild(format))
            return std::nullopt;
    }
    // Checked after the rebuild, so a null buffer with frames still switches the format before
    // being refused.
    if (frames > 0 && !interleaved)
        return std::nullopt;

    // Downmix: the average of the channels.
    const auto channels = static_cast<size_t>(format.channels);
    m_mono.resize(frames);
    if (channels == 1) {
        std::copy(interleaved, interleaved + frames, m_mono.begin());
    } else {
        const float scale = 1.0f / static_cast<float>(channels);
        for (size_t frame = 0; frame < frames; ++frame) {
            float sum = 0.0f;
            const float* sample = interleaved + frame * channels;
            for (size_t channel = 0; channel < channels; ++channel)
                sum += sample[channel];
            m_mono[frame] = sum * scale;
        }
    }
    // At the target rate the downmix is the result. With a resampler and no frames the span is
    // empty, since nothing was fed.
    if (!m_resampler || frames == 0)
        return std::span<const float>(m_mono.data(), m_resampler ? 0 : frames);

    m_output.resize(outputCapacity(format.sampleRate, frames));
    size_t consumed = 0;
    size_t produced = 0;
    while (true) {
        size_t inputDone = 0;
        size_t outputDone = 0;
        const soxr_error_t error =
            soxr_process(m_resampler, m_mono.data() + consumed, frames - consumed, &inputDone,
                         m_output.data() + produced, m_output.size() - produced, &outputDone);
        if (error)
            return std::nullopt;
        consumed += inputDone;
        produced += outputDone;
        // soxr returns early when the output space runs out. In that case the output is doubled,
        // which keeps what was produced, and the loop resumes from the first unconsumed input
        // frame.
        if (consumed >= frames)
            break;
        m_output.resize(m_output.size() * 2);
    }
    return std::span<const float>(m_output.data(), produced);
}

} // namespace nolari
