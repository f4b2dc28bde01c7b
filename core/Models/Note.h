#pragma once

#include "core/Models/Speaker.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace nolari {

// The notes of one call: what the user typed and, once generated, the structured notes in
// Markdown. The store keeps at most one note per call.
struct Note {
    QUuid id;
    QUuid callID;
    QString rawBullets;
    std::optional<QString> enhanced; // absent until generated

    // A copy whose enhanced notes are `text` (present even when empty).
    Note withEnhanced(const QString& text) const {
        Note copy = *this;
        copy.enhanced = text;
        return copy;
    }

    bool operator==(const Note&) const = default;
};

// One final piece of transcript as stored.
struct TranscriptSegment {
    QUuid id;
    QUuid callID;
    Speaker speaker = Speaker::me;
    QString text;
    qint64 startMs = 0; // start in milliseconds on the speaker's connection
    bool isFinal = true;

    bool operator==(const TranscriptSegment&) const = default;
};

size_t qHash(const Note& note, size_t seed = 0) noexcept;
size_t qHash(const TranscriptSegment& segment, size_t seed = 0) noexcept;

} // namespace nolari

template <> struct std::hash<nolari::Note> {
    size_t operator()(const nolari::Note& v) const noexcept { return nolari::qHash(v); }
};
template <> struct std::hash<nolari::TranscriptSegment> {
    size_t operator()(const nolari::TranscriptSegment& v) const noexcept { return nolari::qHash(v); }
};
