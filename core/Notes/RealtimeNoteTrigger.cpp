/*
 * Decides whether a live notes preview may start, from its switch, its run state, added characters
 * and elapsed time.
 */
#include "core/Notes/RealtimeNoteTrigger.h"

namespace nolari {

bool RealtimeNoteTrigger::shouldRun(bool enabled, bool isRunning, std::optional<Clock::time_point> lastRunAt,
                                    Clock::time_point now, double minInterval, qsizetype transcriptChars,
                                    qsizetype charsAtLastRun, qsizetype minNewChars) const {
    if (!enabled || isRunning)
        return false;
    if (transcriptChars - charsAtLastRun < minNewChars)
        return false;
    // With a 45 s minimum, 44.9 s since the last start gives false; with no earlier start, it
    // passes at once.
    return !lastRunAt || std::chrono::duration<double>(now - *lastRunAt).count() >= minInterval;
}

} // namespace nolari
