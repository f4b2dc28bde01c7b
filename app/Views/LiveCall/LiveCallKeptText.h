#pragma once

#include "core/Session/StoredSoFar.h"

#include <QString>

namespace nolari {

// The texts that tell what a call whose save failed still has: the recording window's question
// before "Chiudi" and the question before quitting put them together.

// What the library holds of a call whose save failed, from the writes made as it went.
QString keptSentence(const StoredSoFar& stored);

// What only memory holds of it; starts in lower case.
QString lostClause(const StoredSoFar& stored);

} // namespace nolari
