/*
 * Pure helpers of the reconnect back-off: the wait before each attempt, and its display text.
 */
#include "core/Transcription/ReconnectPolicy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace nolari {

std::optional<double> ReconnectPolicy::delay(int forAttempt) const {
    if (forAttempt <= 0 || forAttempt > maxAttempts)
        return std::nullopt;
    // With base 0.5, multiplier 2 and max 8: attempt 1 waits 0.5 and attempt 4 waits 4.0. Attempt
    // 6 would wait 16 and is capped to 8.
    return std::min(maxDelay, baseDelay * std::pow(multiplier, forAttempt - 1));
}

QString reconnectWaitText(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string_view text(buffer, result.ptr - buffer);
    QString out = QString::fromLatin1(text.data(), qsizetype(text.size()));
    // to_chars prints 8.0 as "8", so ".0" is appended unless a point or an exponent is already
    // there. Infinity and NaN stay as printed.
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string_view::npos)
        out += QStringLiteral(".0");
    return out;
}

} // namespace nolari
