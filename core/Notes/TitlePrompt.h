#pragma once

#include <QString>

namespace nolari::TitlePrompt {

// The most transcript characters (user-perceived) a title request carries; no marker is added.
inline constexpr qsizetype maxTranscriptChars = 2000;

QString system();

// The notes (or "(vuote)") and the start of the transcript (or "(vuota)").
QString user(const QString& notes, const QString& transcript);

} // namespace nolari::TitlePrompt
