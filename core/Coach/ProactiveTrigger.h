#pragma once

#include "core/Models/Speaker.h"

#include <chrono>
#include <optional>

namespace nolari {

// Decides whether the coach should be asked now, unprompted: once per final segment of the other
// party, after a quiet spell. Times come from a monotonic clock.
struct ProactiveTrigger {
    using Clock = std::chrono::steady_clock;

    // The quiet spell the live call window waits for, in seconds.
    static constexpr double quietSpell = 4;

    // True when there is a last final segment, it is the other party's, the coach is not loading
    // and is enabled, `quietFor` seconds have passed since that segment, and the trigger has not
    // already fired for it.
    bool shouldFire(bool enabled, bool isLoading, std::optional<Speaker> lastFinalSpeaker,
                    std::optional<Clock::time_point> lastFinalAt, Clock::time_point now, double quietFor,
                    std::optional<Clock::time_point> lastFiredFinalAt) const;
};

} // namespace nolari
