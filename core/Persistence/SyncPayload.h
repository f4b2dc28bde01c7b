#pragma once

#include "core/Models/Call.h"
#include "core/Models/Note.h"

#include <QJsonObject>
#include <QList>
#include <optional>

namespace nolari {

// The plaintext of one synchronised call. Its folder, attendees, update time and deleted flag
// are not part of it.
struct SyncPayload {
    Call call;
    std::optional<Note> note; // absent when the call has no note
    QList<TranscriptSegment> segments;

    bool operator==(const SyncPayload&) const = default;
};

// JSON form: "call" (always), "note" (left out when absent), "segments" (always, possibly
// empty), each in the JSON form of the records. Decoding requires "call"; a missing or null
// "note" gives no note, a missing or null "segments" an empty list; unknown keys are ignored.
// Throws JsonDecodeError.
QJsonObject toJson(const SyncPayload& payload);
SyncPayload syncPayloadFromJson(const QJsonObject& object);

} // namespace nolari
