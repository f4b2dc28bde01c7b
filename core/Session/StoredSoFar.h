#pragma once

namespace nolari {

// What of a recording the library holds: from the writes made as the call went, before (or
// without) the stop's save of the whole call, and from that save.
struct StoredSoFar {
    // Final segments of the call, and how many of them are stored.
    int finals = 0;
    int storedFinals = 0;
    // Whether the user typed rough notes (not blank), whether they are stored as they are now,
    // and whether an earlier version of them is.
    bool notesTyped = false;
    bool notesStored = false;
    bool earlierNotesStored = false;
    // Whether the stop's save stored the call's end with every final segment.
    bool endStored = false;

    bool operator==(const StoredSoFar&) const = default;
};

} // namespace nolari
