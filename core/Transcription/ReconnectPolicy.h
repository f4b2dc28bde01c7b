#pragma once

#include <QString>
#include <optional>

namespace nolari {

// Exponential back-off of a live transcription socket that failed.
struct ReconnectPolicy {
    double baseDelay = 0.0;  // seconds before the first reconnect
    double multiplier = 1.0; // growth of the wait from one attempt to the next
    double maxDelay = 0.0;   // seconds; no wait is longer
    int maxAttempts = 0;     // reconnects allowed since the last parsed result

    // The wait before reconnect attempt `forAttempt` (1-based), in seconds: the smaller of
    // `maxDelay` and `baseDelay` x `multiplier`^(forAttempt - 1); nothing when the attempt is
    // not between 1 and `maxAttempts`.
    std::optional<double> delay(int forAttempt) const;

    bool operator==(const ReconnectPolicy&) const = default;
};

// A wait in seconds as the console shows it: the shortest decimal that reads back as the same
// number, with at least one digit after the point ("0.5", "1.0", "8.0").
QString reconnectWaitText(double seconds);

} // namespace nolari
