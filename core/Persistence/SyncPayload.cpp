/*
 * Turns a synchronised call's payload into JSON and back by handing each part to the record
 * converters; decoding throws JsonDecodeError at the first part of the wrong JSON type, so no
 * partly filled payload is returned.
 */
#include "core/Persistence/SyncPayload.h"

#include "core/Models/ModelJson.h"

#include <QJsonArray>

namespace nolari {

QJsonObject toJson(const SyncPayload& payload) {
    QJsonObject object{{QStringLiteral("call"), toJson(payload.call)}};
    if (payload.note)
        object.insert(QStringLiteral("note"), toJson(*payload.note));
    // An empty list still writes "segments": [] rather than leaving the key out.
    QJsonArray segments;
    for (const auto& segment : payload.segments)
        segments.append(toJson(segment));
    object.insert(QStringLiteral("segments"), segments);
    return object;
}

SyncPayload syncPayloadFromJson(const QJsonObject& object) {
    SyncPayload payload;
    const QJsonValue call = object.value(QStringLiteral("call"));
    if (!call.isObject())
        throw JsonDecodeError(QStringLiteral("not an object: call"));
    payload.call = callFromJson(call.toObject());

    const QJsonValue note = object.value(QStringLiteral("note"));
    if (note.isObject())
        payload.note = noteFromJson(note.toObject());
    else if (!note.isUndefined() && !note.isNull())
        throw JsonDecodeError(QStringLiteral("not an object: note"));

    const QJsonValue segments = object.value(QStringLiteral("segments"));
    if (segments.isArray()) {
        for (const auto& segment : segments.toArray()) {
            // One non-object element, as in [{...}, 3], rejects the whole payload.
            if (!segment.isObject())
                throw JsonDecodeError(QStringLiteral("not an object: segments"));
            payload.segments.append(segmentFromJson(segment.toObject()));
        }
    } else if (!segments.isUndefined() && !segments.isNull()) {
        throw JsonDecodeError(QStringLiteral("not an array: segments"));
    }
    return payload;
}

} // namespace nolari
