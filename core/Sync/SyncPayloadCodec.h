#pragma once

#include "core/Persistence/SyncPayload.h"

#include <QByteArray>
#include <QByteArrayView>

namespace nolari {

// The plaintext of a sync record: the compact UTF-8 JSON of a SyncPayload.
namespace SyncPayloadCodec {

QByteArray encode(const SyncPayload& payload);
// Throws JsonDecodeError when the bytes are not a JSON object of a payload.
SyncPayload decode(QByteArrayView json);

} // namespace SyncPayloadCodec

} // namespace nolari
