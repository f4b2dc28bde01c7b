/*
 * A single stateless check for an unprompted coach request; the caller keeps the time it last
 * fired.
 */
#include "core/Coach/ProactiveTrigger.h"

namespace nolari {

bool ProactiveTrigger::shouldFire(bool enabled, bool isLoading, std::optional<Speaker> lastFinalSpeaker,
                                  std::optional<Clock::time_point> lastFinalAt, Clock::time_point now,
                                  double quietFor, std::optional<Clock::time_point> lastFiredFinalAt) const {
    if (!lastFinalAt)
        return false;
    // A missing speaker is not remote, so it also returns false.
    if (lastFinalSpeaker != Speaker::remote || isLoading || !enabled)
        return false;
    // With quietFor 4 and a segment at t, this passes from t + 4 s on.
    if (std::chrono::duration<double>(now - *lastFinalAt).count() < quietFor)
        return false;
    // Once the caller records this segment's time as fired, every further call is false until a
    // newer final arrives.
    return lastFiredFinalAt != lastFinalAt;
}

} // namespace nolari
