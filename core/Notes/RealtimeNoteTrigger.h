#pragma once

#include <QtGlobal>
#include <chrono>
#include <optional>

namespace nolari {

// Decides whether the live notes preview should start now. Times come from a monotonic clock,
// so a change of the wall clock neither stalls nor repeats previews.
struct RealtimeNoteTrigger {
    using Clock = std::chrono::steady_clock;

    // The values the live call window passes.
    static constexpr double previewInterval = 45;     // seconds between preview starts
    static constexpr qsizetype previewNewChars = 400; // transcript characters added since the last start

    // True when enabled and not running, at least `minNewChars` characters were added since the
    // last start, and the last start (if any) is at least `minInterval` seconds ago.
    bool shouldRun(bool enabled, bool isRunning, std::optional<Clock::time_point> lastRunAt,
                   Clock::time_point now, double minInterval, qsizetype transcriptChars,
                   qsizetype charsAtLastRun, qsizetype minNewChars) const;
};

} // namespace nolari
