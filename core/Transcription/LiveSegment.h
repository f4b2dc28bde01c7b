#pragma once

#include "core/Models/Speaker.h"

#include <QString>

namespace nolari {

// A transcript result as it arrives from the live transcription service.
struct LiveSegment {
    Speaker speaker = Speaker::me; // the socket the result came from
    QString text;                  // first alternative, as received; never empty
    qint64 startMs = 0;            // start in milliseconds from the start of the recording
    bool isFinal = false;

    bool operator==(const LiveSegment&) const = default;
};

} // namespace nolari
