#pragma once

#include "core/Models/Speaker.h"
#include "core/Transcription/LiveSegment.h"

#include <QByteArray>
#include <optional>

namespace nolari {

// One text message of the live-listen service as a segment of `speaker`: the first
// alternative's transcript (a non-empty string, whitespace counts), "is_final" when it is a
// JSON boolean, "start" seconds as whole milliseconds (0 when it is missing, not a number,
// negative or out of range). Anything else (metadata, speech events, malformed JSON) gives
// nothing.
std::optional<LiveSegment> parseSegment(const QByteArray& utf8, Speaker speaker);

} // namespace nolari
