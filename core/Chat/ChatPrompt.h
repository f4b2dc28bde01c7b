#pragma once

#include <QString>

namespace nolari::ChatPrompt {

QString system();

// The notes (or "(nessun appunto)"), the transcript capped at PromptText::maxTranscriptChars (or
// "(nessuna trascrizione)") and the question.
QString user(const QString& question, const QString& notes, const QString& transcript);

} // namespace nolari::ChatPrompt
