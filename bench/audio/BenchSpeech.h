#pragma once

#include <QString>
#include <vector>

namespace nolari::bench {

// A few sentences of Italian speech (espeak-ng), as interleaved float samples at `rate` with
// `channels` channels (sox). Empty when the tools are missing.
std::vector<float> speech(const QString& directory, const QString& text, int rate, int channels);

// The same speech as a WAV file to play.
QString speechWav(const QString& directory, const QString& name, const QString& text);

inline const char* kFarText =
    "Allora, riassumo quello che abbiamo deciso oggi. Il primo punto riguarda il budget del trimestre, che "
    "resta invariato. Il secondo punto riguarda le assunzioni: apriamo due posizioni entro la fine del mese.";
inline const char* kNearText =
    "Sì, sono d'accordo. Però sul secondo punto vorrei sentire anche il responsabile del personale, prima di "
    "pubblicare gli annunci. Ci sentiamo martedì alle dieci per fare il punto.";

} // namespace nolari::bench
