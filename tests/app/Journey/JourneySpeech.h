#pragma once

#include "JourneyWorld.h"
#include "support/FakeLiveListenServer.h"
#include "support/FakeMessagesServer.h"

#include <QString>

namespace nolari::test::journey {

inline const QString kNotes = QStringLiteral("## Sintesi\nPilota a gennaio su dieci persone.\n\n## Prossimi "
                                             "passi\n- [ ] Inviare la proposta entro venerdi");
inline const QString kTitle = QStringLiteral("Pilota di gennaio");
inline const QString kRoughNotes = QStringLiteral("- pilota gennaio\n- proposta entro venerdi");

// The Messages service of the journeys: the notes and the title, told apart by their prompt.
ScriptedResponse answerNotesAndTitle(const RecordedRequest& request);

// What the live-listen service saw of the recorded call: its connections are
// [first, first + 2).
struct Conversation {
    int firstConnection = 0;
};

// From the library: "Nuova call"; once capture runs, the user speaks into the test microphone
// while the other party speaks from the loudspeakers (both espeak-ng speech), the user types the
// rough notes, then "Interrompi"; waits for the notes-ready screen and the stored title, then
// "Fatto". Fails the test (fatally) when a step does not happen. The service saw two sockets,
// one per speaker, each carrying its speech and each ended by the call's own CloseStream: an
// empty audio message, which ends a stream at the service, would show as a third socket.
Conversation recordConversation(JourneyWorld& world, FakeLiveListenServer& listen);

// The call stored in the library at `libraryFile` (read on a connection of its own): final
// segments of both speakers, the rough notes, the enhanced notes and the title.
void expectStoredCall(const QString& libraryFile);

// The library lists the call under its title.
void expectListedCall(JourneyWorld& world);

} // namespace nolari::test::journey
