/*
 * Checks PCMConverter::toInt16LE, which turns float samples into 16-bit little-endian PCM bytes.
 * The tests cover clamping, scaling, truncation and empty input.
 */
#include "app/Audio/PCMConverter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace nolari {
namespace {

TEST(PCMConverterTest, ClampsScalesAndWritesLittleEndian) {
    const std::vector<float> samples = {1.0f,  0.5f,  0.0f, -0.5f,
                                        -1.0f, -1.5f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    // Positive values scale by 32767 and negative by 32768: 0.5 gives 16383.5, cut to 16383, while
    // -0.5 gives -16384. Values outside ±1 clamp to the limits, and NaN gives 32767.
    const std::vector<int16_t> expected = {32767, 16383, 0, -16384, -32768, -32768, 32767, 32767};
    const QByteArray bytes = PCMConverter::toInt16LE(samples);
    ASSERT_EQ(bytes.size(), 16);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto low = static_cast<uint8_t>(bytes[static_cast<qsizetype>(2 * i)]);
        const auto high = static_cast<uint8_t>(bytes[static_cast<qsizetype>(2 * i + 1)]);
        // Rebuilds each sample from the low byte plus the high byte shifted up by eight.
        EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8))), expected[i])
            << "sample " << i;
        // The low byte comes first, which pins the little-endian order.
        EXPECT_EQ(low, static_cast<uint16_t>(expected[i]) & 0xff) << "sample " << i;
    }
}

TEST(PCMConverterTest, TruncatesTowardsZero) {
    // 0.99999 × 32767 = 32766.67 and -0.99999 × 32768 = -32767.67.
    const QByteArray bytes = PCMConverter::toInt16LE(std::vector<float>{0.99999f, -0.99999f, 1e-6f, -1e-6f});
    const auto value = [&](int i) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8)));
    };
    EXPECT_EQ(value(0), 32766);
    EXPECT_EQ(value(1), -32767);
    // Tiny values of either sign are cut to 0, not rounded away from it.
    EXPECT_EQ(value(2), 0);
    EXPECT_EQ(value(3), 0);
}

TEST(PCMConverterTest, EmptyInputGivesEmptyData) {
    EXPECT_TRUE(PCMConverter::toInt16LE({}).isEmpty());
}

} // namespace
} // namespace nolari
