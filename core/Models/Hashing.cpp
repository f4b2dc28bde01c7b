/*
 * Hash functions for the model records; each one feeds every field that defaulted operator==
 * compares, so equal records hash alike.
 */
#include "core/Models/Call.h"
#include "core/Models/Folder.h"
#include "core/Models/Note.h"

namespace nolari {

namespace {

// A present value is hashed together with true and an absent one as false alone, so an absent
// optional and a present default value (such as an empty string) get different inputs.
template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed) {
    return value ? qHashMulti(seed, true, *value) : ::qHash(false, seed);
}

} // namespace

size_t qHash(const Call& call, size_t seed) noexcept {
    return qHashMulti(seed, call.id, call.title, call.startedAt, hashOptional(call.endedAt, seed));
}

size_t qHash(const Folder& folder, size_t seed) noexcept {
    return qHashMulti(seed, folder.id, folder.name);
}

size_t qHash(const Note& note, size_t seed) noexcept {
    return qHashMulti(seed, note.id, note.callID, note.rawBullets, hashOptional(note.enhanced, seed));
}

size_t qHash(const TranscriptSegment& segment, size_t seed) noexcept {
    return qHashMulti(seed, segment.id, segment.callID, segment.speaker, segment.text, segment.startMs,
                      segment.isFinal);
}

} // namespace nolari
