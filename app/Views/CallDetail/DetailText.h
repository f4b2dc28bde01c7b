#pragma once

#include "core/Models/Call.h"
#include "core/Models/Note.h"

#include <QList>
#include <QString>
#include <optional>

namespace nolari::detail {

// The notes text shown, copied, exported, edited and given to the chat: the enhanced notes when
// the note has them (even when empty), else the rough notes; empty without a note.
QString currentNoteText(const std::optional<Note>& note);

// The transcript merged by speaker: one "Io: …" / "Interlocutore: …" line per run of consecutive
// segments of one speaker (texts trimmed and joined by one blank; blank segments skipped without
// ending a run), lines joined by line feeds, none after the last.
QString transcriptText(const QList<TranscriptSegment>& segments);

// The proposed export file name without extension: the title with each "/", ":", LF, CR and tab
// replaced by one blank, trimmed of blanks; "Note" when that leaves nothing or there is no call.
QString exportFilename(const std::optional<Call>& call);

// The line with its tick box toggled ("- [ ] " <-> "- [x] ", "- [X] " becomes "- [ ] "), or
// nothing when the line holds no tick box. The indentation may be any run of blanks (tab and
// space separators), the same set the notes view ignores, so every box the view draws can be
// toggled; the indentation, the label and the line's end stay exactly as they were.
std::optional<QString> toggledCheckboxLine(const QString& line);

// The whole notes text with the tick box of line `index` (in the split of the notes view)
// toggled, or nothing when the index is outside the text or the line holds no tick box.
std::optional<QString> toggledNoteText(const QString& text, qsizetype index);

} // namespace nolari::detail
