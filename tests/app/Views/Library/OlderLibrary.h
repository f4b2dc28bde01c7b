#pragma once

#include "../../App/ContainerWorld.h"

namespace nolari::test {

// Writes at the world's library path a library from before the search index: `calls` calls
// (identifiers uuid(1) to uuid(calls), call c+1 titled "Call <c>", the newest first), each with
// a note and `segmentsPerCall` transcript segments ("frase <s> della call <c>"); only call 1
// mentions "trifoglio", in its transcript. Opening it creates the index empty, to be filled.
void writeOlderLibrary(ContainerWorld& world, int calls, int segmentsPerCall);

} // namespace nolari::test
