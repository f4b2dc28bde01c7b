#pragma once

#include <QStringList>
#include <QUrl>

namespace nolari::DeepgramURL {

// The socket URL of one speaker: `base` with its query replaced by the stream parameters
// (linear16, the sample rate, one channel, interim results, punctuation, smart format, the
// language, the model) and one "keyterm" item per key term, in order. Names and values are
// percent-encoded strictly: every byte outside A-Z a-z 0-9 - . _ ~ is escaped, so a server
// decodes each term exactly as typed ("C++" stays "C++", never "C  ").
QUrl make(const QUrl& base, int sampleRate, const QString& language, const QStringList& keyterms);

} // namespace nolari::DeepgramURL
