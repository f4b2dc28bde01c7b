#pragma once

#include <QString>

namespace nolari::EmailPrompt {

QString system();

// The notes (or "(nessun appunto)"), the transcript capped at PromptText::maxTranscriptChars (or
// "(nessuna trascrizione)") and the closing request.
QString user(const QString& notes, const QString& transcript);

} // namespace nolari::EmailPrompt
