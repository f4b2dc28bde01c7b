/*
 * Checks EchoCanceller on synthesized speech. Far-end speech is pushed into an EchoReference, and
 * a delayed, scaled copy of it plays the microphone. The level of the output shows how much echo
 * was removed and how much of the user's own voice survived. cancel() feeds both signals in 20 ms
 * blocks with matching timestamps, the reference first. The last test checks how partial 10 ms
 * frames are held back.
 */
#include "app/Audio/EchoCanceller.h"

#include "support/Audio/PulseTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace nolari {
namespace {

namespace pulse = test::pulse;

// kBlock and kBlockUs must describe the same span: 320 samples at 16 kHz is 20000 µs. Otherwise
// the timestamps would drift from the samples.
constexpr size_t kBlock = 320; // 20 ms at 16 kHz
constexpr int64_t kBlockUs = 20000;

// Runs `near` through a canceller whose reference gets `far` with the same timeline, in 20 ms
// blocks as the captures deliver them (far first).
std::vector<float> cancel(const std::vector<float>& far, const std::vector<float>& near,
                          int64_t sinkLatencyUs) {
    auto reference = std::make_shared<EchoReference>();
    reference->setListening(true);
    reference->setSinkLatency(std::chrono::microseconds(sinkLatencyUs));
    // If create gives anything other than a canceller, an empty result comes back, and the
    // caller's size assertion fails.
    auto made = EchoCanceller::create(reference);
    auto* canceller = std::get_if<std::unique_ptr<EchoCanceller>>(&made);
    if (!canceller)
        return {};
    std::vector<float> out;
    // A non-zero start for the shared timeline, in microseconds.
    const int64_t origin = 1'000'000'000;
    // The last block may be short. For example, 1000 samples give blocks of 320, 320, 320 and 40.
    for (size_t block = 0; block * kBlock < near.size(); ++block) {
        const size_t from = block * kBlock;
        const size_t count = std::min(kBlock, near.size() - from);
        const int64_t at = origin + static_cast<int64_t>(block) * kBlockUs;
        // The echo is longer than the far end by the delay, so the closing blocks get no reference
        // push.
        if (from < far.size())
            reference->push(std::span<const float>(far).subspan(from, std::min(count, far.size() - from)),
                            at);
        const auto processed = (*canceller)->process(std::span<const float>(near).subspan(from, count), at);
        out.insert(out.end(), processed.begin(), processed.end());
    }
    return out;
}

// `signal` delayed by `delayMs` and scaled by `gain`: the echo of the far end in the microphone.
std::vector<float> echoOf(const std::vector<float>& signal, int delayMs, float gain) {
    // 16 samples per millisecond at 16 kHz, so a 150 ms delay puts 2400 zeros before the scaled
    // copy.
    std::vector<float> echo(signal.size() + static_cast<size_t>(delayMs) * 16, 0.0f);
    for (size_t i = 0; i < signal.size(); ++i)
        echo[i + static_cast<size_t>(delayMs) * 16] = signal[i] * gain;
    return echo;
}

class EchoCancellerTest : public ::testing::Test {
protected:
    void SetUp() override {
        NOLARI_REQUIRE_SPEECH_TOOLS();
        ASSERT_TRUE(dir.isValid());
        far = pulse::makeSpeech(
                  dir.path(), QStringLiteral("far"),
                  QStringLiteral("Buongiorno a tutti, vi sento bene. Possiamo cominciare con il "
                                 "primo punto dell'ordine del giorno, cioè il budget del trimestre."))
                  .samples16k;
        // At least four seconds, because the measurement skips the first two.
        ASSERT_GT(far.size(), 16000u * 4);
    }

    QTemporaryDir dir;
    std::vector<float> far;
};

// The echo is removed whatever its delay, also beyond what the canceller aligns by itself (the
// far end is then held back).
TEST_F(EchoCancellerTest, RemovesTheFarEndFromTheMicrophone) {
    // 320 ms is beyond the range the canceller aligns on its own, so the far end has to be held
    // back.
    for (const int delayMs : {40, 150, 320}) {
        SCOPED_TRACE(testing::Message() << delayMs << " ms");
        const std::vector<float> near = echoOf(far, delayMs, 0.4f);
        // The sink latency given matches the echo's delay, converted to microseconds.
        const std::vector<float> out = cancel(far, near, delayMs * 1000);
        // The output may be shorter by up to 160 samples, one 10 ms frame still held.
        ASSERT_GE(out.size(), near.size() - 160);
        // After two seconds to adapt.
        const size_t from = 32000;
        const size_t count = out.size() - from;
        const double before = pulse::rms(std::span<const float>(near).subspan(from, count));
        const double after = pulse::rms(std::span<const float>(out).subspan(from, count));
        // -20 dB means the RMS is at most a tenth of the echo's.
        EXPECT_LE(pulse::decibels(after / before), -20.0) << "before " << before << " after " << after;
    }
}

TEST_F(EchoCancellerTest, LeavesTheUserAloneWhenTheFarEndIsSilent) {
    const std::vector<float> user =
        pulse::makeSpeech(dir.path(), QStringLiteral("near"),
                          QStringLiteral("Sì, va bene, partiamo dal budget e poi parliamo delle assunzioni."))
            .samples16k;
    ASSERT_FALSE(user.empty());
    for (const float level : {1.0f, 0.1f}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        std::vector<float> near = user;
        for (float& sample : near)
            sample *= level;
        const std::vector<float> silence(near.size(), 0.0f);
        // The reference is pure silence with a 20 ms sink latency, so anything removed would be
        // the user's own voice.
        const std::vector<float> out = cancel(silence, near, 20000);
        ASSERT_GE(out.size(), near.size() - 160);
        // Compared over the output's length only, because a partial frame may still be held.
        const double change =
            pulse::decibels(pulse::rms(out) / pulse::rms(std::span<const float>(near).first(out.size())));
        // Neither suppressed nor amplified (no automatic gain).
        EXPECT_GT(change, -3.0);
        // The accepted band is -3 dB to +1 dB.
        EXPECT_LT(change, 1.0);
    }
}

TEST_F(EchoCancellerTest, WorksOnWholeTenMillisecondFramesAndKeepsTheRest) {
    auto reference = std::make_shared<EchoReference>();
    auto made = EchoCanceller::create(reference);
    auto& canceller = std::get<std::unique_ptr<EchoCanceller>>(made);
    const std::vector<float> near(250, 0.1f);
    // Frames are 160 samples. Trace: 100 waiting gives 0 out; 100 more makes 200, so 160 out and
    // 40 kept; 50 more makes 90, so 0 out. Each timestamp is its chunk's first sample at 62.5 µs
    // per sample, for example 100 samples give 6250.
    EXPECT_EQ(canceller->process(std::span<const float>(near).first(100), 0).size(), 0u);
    EXPECT_EQ(canceller->process(std::span<const float>(near).subspan(100, 100), 6250).size(), 160u);
    EXPECT_EQ(canceller->process(std::span<const float>(near).subspan(200, 50), 12500).size(), 0u);
    // 90 waiting + 200 new: one more frame, 130 kept.
    EXPECT_EQ(canceller->process(std::span<const float>(near).first(200), 15625).size(), 160u);
    // 130 kept plus 30 new make exactly one frame, and nothing is left over.
    EXPECT_EQ(canceller->process(std::span<const float>(near).first(30), 28125).size(), 160u);
}

} // namespace
} // namespace nolari
