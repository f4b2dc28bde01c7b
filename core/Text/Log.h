#pragma once

#include <QString>
#include <functional>

namespace nolari {

// Diagnostics: plain lines on stderr, never shown to the user. Every line starts with "[Nolari] "
// or with the name of the class that writes it ("SystemAudioTap: ..."); the caller writes that
// prefix. Never log a key, a token or the text of a note.
//
// Safe from any thread; each line is written with one call, so lines of two threads never mix.
void logLine(const QString& line);

// Replaces where the lines go (tests capture them); an empty function restores stderr.
// Returns the previous sink.
using LogSink = std::function<void(const QString&)>;
LogSink setLogSink(LogSink sink);

} // namespace nolari
