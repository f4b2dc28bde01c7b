/*
 * Checks that ReconnectPolicy::delay doubles from 0.5 s per attempt up to the 8 s cap, and gives
 * nothing for attempts below 1 or past the limit of 6, and how reconnectWaitText prints seconds.
 */
#include "core/Transcription/ReconnectPolicy.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

TEST(ReconnectPolicyTest, DelayPerAttempt) {
    const ReconnectPolicy policy{0.5, 2, 8, 6};
    // Attempt n gives 0.5·2^(n−1) capped at 8: attempt 6 would be 16 but stays 8, and attempt 7
    // passes the limit.
    const std::pair<int, std::optional<double>> cases[] = {
        {-1, std::nullopt}, {0, std::nullopt}, {1, 0.5}, {2, 1.0},          {3, 2.0},
        {4, 4.0},           {5, 8.0},          {6, 8.0}, {7, std::nullopt},
    };
    for (const auto& [attempt, expected] : cases) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(policy.delay(attempt), expected);
    }
    EXPECT_EQ((ReconnectPolicy{0.5, 2, 8, 0}.delay(1)), std::nullopt);
}

TEST(ReconnectPolicyTest, WaitText) {
    // Whole seconds keep one decimal, and other values print only the digits they need.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},   {1.0, "1.0"}, {8.0, "8.0"},   {16.0, "16.0"},
        {0.25, "0.25"}, {0.1, "0.1"}, {0.04, "0.04"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(reconnectWaitText(seconds).toStdString(), expected);
}

} // namespace
