/*
 * Turns a sync payload into compact JSON bytes and back. Decoding rejects bytes that do not parse,
 * or that are not a JSON object, before it builds the payload.
 */
#include "core/Sync/SyncPayloadCodec.h"

#include "core/Models/ModelJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace nolari::SyncPayloadCodec {

QByteArray encode(const SyncPayload& payload) {
    return QJsonDocument(toJson(payload)).toJson(QJsonDocument::Compact);
}

SyncPayload decode(QByteArrayView json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    // A syntax failure keeps the parser's own message after the prefix.
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        throw JsonDecodeError(QStringLiteral("not an object: payload"));
    return syncPayloadFromJson(document.object());
}

} // namespace nolari::SyncPayloadCodec
