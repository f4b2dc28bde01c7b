#pragma once

#include <QString>

namespace nolari::PromptText {

// The most transcript characters (user-perceived characters) a notes, chat or e-mail prompt
// carries.
inline constexpr qsizetype maxTranscriptChars = 120000;

// Appended to a transcript that was cut: a newline, the ellipsis and the bracketed words.
QString truncationMarker();

// `text` unchanged when it has at most `max` user-perceived characters; otherwise its first
// `max` characters followed by the truncation marker. A cut never splits a character.
QString capped(const QString& text, qsizetype max = maxTranscriptChars);

} // namespace nolari::PromptText
