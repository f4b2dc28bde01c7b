#pragma once

#include "core/Models/Call.h"
#include "core/Models/Note.h"
#include "core/Persistence/CallStore.h"

#include <QString>

namespace nolari::test {

// A realistic note: headings, a paragraph with inline styles, bullets, numbered items and tick
// boxes (line 15 is "- [ ] Preparare l'offerta…").
QString sampleNotes();
// The line of sampleNotes() holding the unticked box "Preparare l'offerta".
constexpr int sampleOpenBoxLine = 15;

// A stored call with sampleNotes() as enhanced notes and a short transcript of both speakers.
LoadedCall sampleCall(const QUuid& id);

} // namespace nolari::test
