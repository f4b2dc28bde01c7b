#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace nolari {

// Who spoke a segment, fixed by the audio source: the microphone is the user, the system audio
// is the other party.
enum class Speaker { me, remote };

// "me" or "remote": the stored and transmitted text.
QString rawValue(Speaker speaker);

// "Io" or "Interlocutore": the label of a transcript line.
QString displayName(Speaker speaker);

// Exactly "me" or "remote" (case-sensitive); nothing otherwise.
std::optional<Speaker> speakerFromRawValue(QStringView text);

inline size_t qHash(Speaker speaker, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(speaker), seed);
}

} // namespace nolari
