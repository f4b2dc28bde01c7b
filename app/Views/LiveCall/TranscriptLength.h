#pragma once

#include "core/Models/Note.h"

#include <QList>

namespace nolari {

// The length in user-perceived characters of a growing transcript's lines (transcriptLines() of
// its final segments), counted once per segment: the recording window asks for it every second,
// and a long call's transcript is too long to count whole each time.
class TranscriptLength {
public:
    // The count for `finals`. Segments seen by an earlier call are not counted again as long as
    // the list only grew; a list that shrank is counted afresh.
    qsizetype of(const QList<TranscriptSegment>& finals);

private:
    qsizetype m_segments = 0;
    qsizetype m_chars = 0;
    bool m_lastEndsWithCarriageReturn = false;
};

} // namespace nolari
