#include "app/Audio/AudioFormatConverter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <vector>

namespace nolari {
namespace {

TEST(AudioFormatConverterTest, OutputCapacityFollowsTheInputRate) {
    struct Case {
        double rate;
        size_t frames;
        size_t capacity;
    };
    for (const Case& c : {Case{48000, 3200, 1082}, Case{44100, 4410, 1616}, Case{16000, 320, 336},
                          Case{8000, 100, 216}, Case{96000, 0, 16}}) {
        EXPECT_EQ(AudioFormatConverter::outputCapacity(c.rate, c.frames), c.capacity)
            << c.rate << " " << c.frames;
    }
}

// A 1 kHz sine of amplitude 0.5 at `format`, fed in uneven buffers, must come out as a clean
// 16 kHz sine: the right length, the right level, and no jump at the buffer edges (the
// resampler keeps its state across buffers).
TEST(AudioFormatConverterTest, StreamsAnySourceFormatToContinuous16kMono) {
    for (const AudioFormat format : {AudioFormat{48000, 2}, AudioFormat{44100, 1}, AudioFormat{16000, 1},
                                     AudioFormat{8000, 1}, AudioFormat{32000, 6}}) {
        SCOPED_TRACE(testing::Message() << format.sampleRate << " Hz, " << format.channels << " ch");
        AudioFormatConverter converter;
        const size_t total = static_cast<size_t>(format.sampleRate); // one second
        const auto channels = static_cast<size_t>(format.channels);
        std::vector<float> input(total * channels);
        for (size_t frame = 0; frame < total; ++frame)
            for (size_t channel = 0; channel < channels; ++channel)
                input[frame * channels + channel] =
                    0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                       static_cast<double>(frame) / format.sampleRate));
        std::vector<float> output;
        const size_t sizes[] = {1, 7, 160, 441, 1023, 2, 960, 333};
        size_t frame = 0;
        for (size_t i = 0; frame < total; ++i) {
            const size_t frames = std::min(sizes[i % std::size(sizes)], total - frame);
            const auto converted = converter.convert(input.data() + frame * channels, frames, format);
            ASSERT_TRUE(converted);
            EXPECT_LE(converted->size(), AudioFormatConverter::outputCapacity(format.sampleRate, frames));
            output.insert(output.end(), converted->begin(), converted->end());
            frame += frames;
        }
        EXPECT_EQ(converter.builds(), 1);
        // Never more than the input gives; the resampler holds back its filter delay (a few tens of
        // milliseconds, most at low rates).
        EXPECT_GE(output.size(), 16000u - 2000u);
        EXPECT_LE(output.size(), 16000u);
        // Past the filter's start-up: level 0.5 and steps no larger than a 1 kHz sine allows.
        double sum = 0.0;
        float largestStep = 0.0f;
        for (size_t i = 800; i + 1 < output.size(); ++i) {
            sum += static_cast<double>(output[i]) * output[i];
            largestStep = std::max(largestStep, std::abs(output[i + 1] - output[i]));
        }
        const double level = std::sqrt(sum / static_cast<double>(output.size() - 801));
        EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);
        EXPECT_LE(largestStep, 0.5f * 2.0f * std::numbers::pi_v<float> * 1000.0f / 16000.0f * 1.05f);
    }
}

// 48 kHz buffers of 20 ms, as the sound server delivers them: a sound that starts inside one
// buffer leaves the converter with that buffer or the next, never later.
TEST(AudioFormatConverterTest, ASoundLeavesWithinOneBufferOfItsArrival) {
    constexpr size_t kBuffer = 960;
    for (size_t onset = 0; onset < kBuffer; onset += 80) {
        SCOPED_TRACE(onset);
        AudioFormatConverter converter;
        std::vector<float> buffer(kBuffer);
        const size_t soundBuffer = 20;
        std::optional<size_t> heardIn;
        for (size_t b = 0; b < soundBuffer + 6 && !heardIn; ++b) {
            for (size_t i = 0; i < kBuffer; ++i) {
                const size_t at = b * kBuffer + i;
                const size_t start = soundBuffer * kBuffer + onset;
                buffer[i] =
                    at >= start
                        ? 0.8f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                             static_cast<double>(at - start) / 48000.0))
                        : 0.0f;
            }
            const auto converted = converter.convert(buffer.data(), kBuffer, AudioFormat{48000, 1});
            ASSERT_TRUE(converted);
            for (float sample : *converted)
                if (std::abs(sample) > 0.27f)
                    heardIn = b;
        }
        ASSERT_TRUE(heardIn);
        EXPECT_LE(*heardIn, soundBuffer + 1);
    }
}

// What the resampler keeps and what it must take out: speech up to 7 kHz passes, and what lies
// above 8 kHz (which would fold back into the band) is gone.
TEST(AudioFormatConverterTest, KeepsTheSpeechBandAndRemovesWhatWouldFoldIntoIt) {
    struct Case {
        double hz;
        double minDb;
        double maxDb;
    };
    for (const Case& c : {Case{300, -0.5, 0.5}, Case{3000, -0.5, 0.5}, Case{7000, -1.0, 0.5},
                          Case{9000, -300, -80}, Case{15000, -300, -80}}) {
        SCOPED_TRACE(c.hz);
        AudioFormatConverter converter;
        std::vector<float> input(48000);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.5f * static_cast<float>(
                                  std::sin(2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / 48000.0));
        std::vector<float> output;
        for (size_t at = 0; at < input.size(); at += 960) {
            const auto converted = converter.convert(input.data() + at, 960, AudioFormat{48000, 1});
            ASSERT_TRUE(converted);
            output.insert(output.end(), converted->begin(), converted->end());
        }
        double energy = 0;
        for (size_t i = 4000; i < 12000; ++i)
            energy += static_cast<double>(output[i]) * output[i];
        const double db = 10.0 * std::log10(energy / 8000.0 / 0.125 + 1e-30);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

TEST(AudioFormatConverterTest, AveragesTheChannels) {
    AudioFormatConverter converter;
    // Left 0.6, right 0.2: the mono signal is 0.4 (16 kHz passes through unresampled).
    std::vector<float> stereo;
    for (int i = 0; i < 160; ++i) {
        stereo.push_back(0.6f);
        stereo.push_back(0.2f);
    }
    const auto converted = converter.convert(stereo.data(), 160, AudioFormat{16000, 2});
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted->size(), 160u);
    for (float sample : *converted)
        EXPECT_FLOAT_EQ(sample, 0.4f);
}

TEST(AudioFormatConverterTest, RebuildsOnlyWhenTheSourceFormatChanges) {
    AudioFormatConverter converter;
    std::vector<float> buffer(4800 * 2, 0.1f);
    ASSERT_TRUE(converter.convert(buffer.data(), 4800, AudioFormat{48000, 2}));
    ASSERT_TRUE(converter.convert(buffer.data(), 4800, AudioFormat{48000, 2}));
    EXPECT_EQ(converter.builds(), 1);
    ASSERT_TRUE(converter.convert(buffer.data(), 4410, AudioFormat{44100, 2}));
    EXPECT_EQ(converter.builds(), 2);
    ASSERT_TRUE(converter.convert(buffer.data(), 4800, AudioFormat{48000, 1}));
    EXPECT_EQ(converter.builds(), 3);
}

TEST(AudioFormatConverterTest, EmptyBuffersGiveEmptyOutputAndBadFormatsNothing) {
    AudioFormatConverter converter;
    const float sample = 0.0f;
    const auto empty = converter.convert(&sample, 0, AudioFormat{48000, 2});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // One frame at 48 kHz yields no 16 kHz frame yet: still an (empty) result.
    const auto tiny = converter.convert(&sample, 1, AudioFormat{48000, 1});
    ASSERT_TRUE(tiny);
    EXPECT_FALSE(converter.convert(&sample, 1, AudioFormat{0, 1}));
    EXPECT_FALSE(converter.convert(&sample, 1, AudioFormat{48000, 0}));
}

} // namespace
} // namespace nolari
