#pragma once

#include "core/Notes/NoteTemplate.h"

#include <QString>

namespace nolari::EnhancementPrompt {

// The fixed instructions of every notes request (8 lines, no newline after the last). A notes
// request's system prompt always starts with this text.
QString base();

// The base instructions, followed by "\n" and the template's addendum (as stored, not trimmed)
// when the addendum is not empty.
QString system(const NoteTemplate& noteTemplate);

// The user's rough notes (or a placeholder when there are none) and the transcript, capped at
// PromptText::maxTranscriptChars; an empty transcript adds nothing after its heading.
QString user(const QString& bullets, const QString& transcript);

} // namespace nolari::EnhancementPrompt
