#pragma once

#include "core/Models/Note.h"

#include <QList>
#include <QString>

namespace nolari::TranscriptWindow {

// The newest transcript lines ("Io: ..." / "Interlocutore: ..."), oldest first, joined by "\n":
// at most `maxTurns` of the last segments, taken from the newest backwards while the text
// (user-perceived characters, newlines included) stays within `maxChars`. The walk stops at the
// first line that does not fit, so a newest line longer than `maxChars` gives "".
QString recent(const QList<TranscriptSegment>& segments, int maxTurns, int maxChars);

} // namespace nolari::TranscriptWindow
