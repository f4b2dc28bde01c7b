/*
 * Maps a Speaker to its stored text and its Italian display label and back; decoding accepts only
 * the two exact stored texts.
 */
#include "core/Models/Speaker.h"

namespace nolari {

QString rawValue(Speaker speaker) {
    return speaker == Speaker::me ? QStringLiteral("me") : QStringLiteral("remote");
}

QString displayName(Speaker speaker) {
    return speaker == Speaker::me ? QStringLiteral("Io") : QStringLiteral("Interlocutore");
}

std::optional<Speaker> speakerFromRawValue(QStringView text) {
    if (text == u"me")
        return Speaker::me;
    if (text == u"remote")
        return Speaker::remote;
    return std::nullopt;
}

} // namespace nolari
