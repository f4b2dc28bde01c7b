/*
 * Turns one JSON text message of the live-listen service into a segment, or into nothing. It
 * checks each level of the result shape in turn and stops at the first one that does not match.
 */
#include "core/Transcription/DeepgramResults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace nolari {

namespace {

qint64 startMilliseconds(const QJsonValue& start) {
    if (!start.isDouble())
        return 0;
    // Example: 1.2345 s gives 1234.5 ms, truncated to 1234; -0.5 s gives -500 ms and so 0, as do
    // NaN and values too large for qint64.
    const double ms = start.toDouble() * 1000.0;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (!std::isfinite(ms) || ms < 0.0 || ms >= 9223372036854775808.0)
        return 0;
    return static_cast<qint64>(std::trunc(ms));
}

} // namespace

std::optional<LiveSegment> parseSegment(const QByteArray& utf8, Speaker speaker) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    const QJsonValue channel = root.value(QLatin1String("channel"));
    if (!channel.isObject())
        return std::nullopt;
    const QJsonValue alternatives = channel.toObject().value(QLatin1String("alternatives"));
    if (!alternatives.isArray())
        return std::nullopt;
    const QJsonArray list = alternatives.toArray();
    if (list.isEmpty())
        return std::nullopt;
    // One non-object entry anywhere in the list rejects the whole message, even though only the
    // first alternative is read.
    for (const QJsonValue& alternative : list) {
        if (!alternative.isObject())
            return std::nullopt;
    }
    const QJsonValue transcript = list.first().toObject().value(QLatin1String("transcript"));
    if (!transcript.isString() || transcript.toString().isEmpty())
        return std::nullopt;

    const QJsonValue isFinal = root.value(QLatin1String("is_final"));
    LiveSegment segment;
    segment.speaker = speaker;
    segment.text = transcript.toString();
    segment.startMs = startMilliseconds(root.value(QLatin1String("start")));
    // A string "true", a number or a missing key all count as not final.
    segment.isFinal = isFinal.isBool() && isFinal.toBool();
    return segment;
}

} // namespace nolari
