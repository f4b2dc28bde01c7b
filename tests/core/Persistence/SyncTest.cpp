/*
 * Tests how a CallRepository exchanges calls with a sync peer: the per-call sync index (id,
 * updatedAt, deleted flag), the payload of a call with its note and ordered segments, imports of
 * pulled payloads singly or in batches, and the JSON form of a payload. An import stores the
 * remote time as updatedAt and may be guarded by the CallSyncState the run saw when it began; when
 * the guard no longer matches the row, the row is left alone and the import answers false. Batch
 * imports are checked row for row against importing one call at a time, and on a full disk, where
 * each call must end whole or absent. Most tests use in-memory repositories on a FixedClock, so
 * every written time is known exactly.
 */
#include "StoreTestSupport.h"
#include "core/Models/ModelJson.h"
#include "support/FullDisk.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <functional>

using namespace nolari;
using namespace nolari::test;

namespace {

// Orders states by the text of their id so that a comparison does not depend on the order in which
// callsForSync returns rows.
QList<CallSyncState> sorted(QList<CallSyncState> states) {
    std::sort(states.begin(), states.end(),
              [](const CallSyncState& a, const CallSyncState& b) { return uuidText(a.id) < uuidText(b.id); });
    return states;
}

class SyncTest : public ::testing::Test {
protected:
    // `clock` is declared before `repo`, so it is already built when the initializer reads it; the
    // FixedClock shares its time through a pointer, so later `clock.set` calls move the time the
    // repository writes.
    SyncTest() : repo(CallRepository::inMemory(clock.clock())) {}

    FixedClock clock{utc(2026, 3, 1, 9, 0, 0, 0)};
    std::unique_ptr<CallRepository> repo;
};

// Call 1 keeps the starting time 09:00:00.000. Call 2 is created at 10:11:12.345 and then deleted
// at 00:00:00.001 on March 3, so its entry carries the deletion time and the flag true: a deleted
// call stays in the index.
TEST_F(SyncTest, CallsForSyncListsEveryRowWithItsTimeAndFlag) {
    EXPECT_TRUE(repo->callsForSync().isEmpty());
    repo->createCall(makeCall(1, "Viva", utc(2026, 2, 1)));
    clock.set(utc(2026, 3, 2, 10, 11, 12, 345));
    repo->createCall(makeCall(2, "Cancellata", utc(2026, 2, 2)));
    clock.set(utc(2026, 3, 3, 0, 0, 0, 1));
    repo->deleteCall(uuid(2));
    EXPECT_EQ(sorted(repo->callsForSync()), (QList<CallSyncState>{
                                                {uuid(1), utc(2026, 3, 1, 9, 0, 0, 0), false},
                                                {uuid(2), utc(2026, 3, 3, 0, 0, 0, 1), true},
                                            }));
}

// Segments are appended out of order (900, then 10 and 10). The payload must order them by
// startMs, with 11 before 12 for their equal start; here that is both their id order and their
// append order.
TEST_F(SyncTest, PayloadIsTheCallWithNoteAndOrderedSegments) {
    EXPECT_EQ(repo->syncPayload(uuid(404)), std::nullopt);

    repo->createCall(makeCall(1, "Esporta", utc(2026, 2, 1), utc(2026, 2, 1, 1)));
    repo->upsertNote(Note{uuid(101), uuid(1), "- a", "## A"});
    repo->appendSegment(makeSegment(13, uuid(1), "tardi", 900));
    repo->appendSegment(makeSegment(11, uuid(1), "presto, primo", 10, Speaker::remote));
    repo->appendSegment(makeSegment(12, uuid(1), "presto, secondo", 10));
    EXPECT_EQ(repo->syncPayload(uuid(1)),
              (SyncPayload{makeCall(1, "Esporta", utc(2026, 2, 1), utc(2026, 2, 1, 1)),
                           Note{uuid(101), uuid(1), "- a", "## A"},
                           {makeSegment(11, uuid(1), "presto, primo", 10, Speaker::remote),
                            makeSegment(12, uuid(1), "presto, secondo", 10),
                            makeSegment(13, uuid(1), "tardi", 900)}}));
}

// Each case builds a fresh library: call 1 filed in a folder with a note, a segment and two
// attendees; call 2 already deleted; call 4 with its own note, which every import must leave
// untouched.
TEST_F(SyncTest, ImportReplacesTheCallAndKeepsWhatStaysLocal) {
    const QDateTime remoteTime = utc(2026, 5, 6, 7, 8, 9, 123);
    const SyncPayload pulled{makeCall(1, "Titolo remoto", utc(2026, 2, 1), utc(2026, 2, 1, 2)),
                             Note{uuid(151), uuid(1), "- remoto", "## Remoto"},
                             {makeSegment(161, uuid(1), "uno", 5), makeSegment(162, uuid(1), "due", 7)}};

    struct Expectation {
        bool row = true;
        bool deleted = false;
        bool inFolder = false;
        int attendees = 0;
    };
    struct Case {
        const char* name;
        SyncPayload payload;
        bool deleted;
        Expectation expected;
    };
    // Copies of the pulled payload, each altered for one case: no note, an id the library has
    // never seen, the deleted call 2 coming back with new content.
    SyncPayload withoutNote = pulled;
    withoutNote.note.reset();
    SyncPayload unknown = pulled;
    // The note and every segment are moved with the call, so the whole payload belongs to call 3.
    unknown.call.id = uuid(3);
    unknown.note->callID = uuid(3);
    for (auto& segment : unknown.segments)
        segment.callID = uuid(3);
    SyncPayload resurrected = pulled;
    resurrected.call.id = uuid(2);
    resurrected.note = Note{uuid(251), uuid(2), "tornata", std::nullopt};
    resurrected.segments = {makeSegment(261, uuid(2), "di nuovo", 0)};
    // A faulty peer names another call in the note: it still lands under the payload's call.
    SyncPayload strayNote = pulled;
    strayNote.note->callID = uuid(4);

    const Case cases[] = {
        {"unknown call", unknown, false, {true, false, false, 0}},
        {"call in a folder", pulled, false, {true, false, true, 2}},
        {"remote deletion", pulled, true, {true, true, true, 2}},
        {"deletion of an unknown call", unknown, true, {true, true, false, 0}},
        {"payload without note", withoutNote, false, {true, false, true, 2}},
        {"tombstone comes back", resurrected, false, {true, false, false, 0}},
        {"note naming another call", strayNote, false, {true, false, true, 2}},
    };
    // SCOPED_TRACE names the case in any failure below, since every case runs the same checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock localClock(utc(2026, 3, 1));
        auto r = CallRepository::inMemory(localClock.clock());
        const Folder folder = seedFiledCall(*r, 1, "Titolo locale", {"Anna", "Bruno"});
        r->createCall(makeCall(2, "Cancellata", utc(2026, 1, 2)));
        r->deleteCall(uuid(2));
        r->createCall(makeCall(4, "Altra", utc(2026, 1, 4)));
        r->upsertNote(Note{uuid(401), uuid(4), "- altra", std::nullopt});
        const auto otherBefore = r->loadCall(uuid(4));

        localClock.set(utc(2030, 1, 1)); // an import never writes the local time
        // The last argument says whether the peer reports the call as deleted; no seen state is
        // passed, so the import is not guarded.
        r->applyFromSync(c.payload, remoteTime, c.deleted);

        const QUuid id = c.payload.call.id;
        const QString idText = uuidText(id);
        // The stored time is the remote one, with its milliseconds, in every case including
        // deletions; the local clock, now moved to 2030, never shows.
        EXPECT_EQ(scalar(*r, "SELECT updatedAt FROM call WHERE id = ?", {idText}), "2026-05-06 07:08:09.123");
        EXPECT_EQ(scalar(*r, "SELECT deleted FROM call WHERE id = ?", {idText}),
                  c.expected.deleted ? "1" : "0");
        // Folder and attendees stay local: call 1 keeps both even when the remote deletes it,
        // while a call new to the library gets neither.
        EXPECT_EQ(r->folderID(id), c.expected.inFolder ? std::optional(folder.id) : std::nullopt);
        EXPECT_EQ(r->attendees(id).size(), c.expected.attendees);
        // Call 4 must be unchanged, which matters most for the payload whose note names call 4.
        EXPECT_EQ(r->loadCall(uuid(4)), otherBefore);

        if (c.expected.deleted) {
            EXPECT_EQ(r->loadCall(id), std::nullopt);
            // The payload of a deleted call is the call alone, without note or segments.
            EXPECT_EQ(r->syncPayload(id), (SyncPayload{c.payload.call, std::nullopt, {}}));
            EXPECT_FALSE(r->allCalls().contains(c.payload.call));
            // The attendee rows are still counted above, yet people() must leave them out once
            // their call is deleted.
            if (c.expected.attendees > 0) { // only this call lists people
                EXPECT_TRUE(r->people().isEmpty());
            }
        } else {
            // The note is expected under the payload's call whatever call its own callID names.
            std::optional<Note> note = c.payload.note;
            if (note)
                note->callID = id;
            EXPECT_EQ(r->loadCall(id), (LoadedCall{c.payload.call, note, c.payload.segments}));
            EXPECT_TRUE(r->allCalls().contains(c.payload.call));
        }
    }
}

// Call 2's segment lets the import of call 1 fail partway, after the call row and the first
// segment could already have been written.
TEST_F(SyncTest, AFailingImportChangesNothing) {
    repo->createCall(makeCall(1, "Prima", utc(2026, 1, 1)));
    repo->upsertNote(Note{uuid(101), uuid(1), "appunti", std::nullopt});
    repo->createCall(makeCall(2, "Seconda", utc(2026, 1, 2)));
    repo->appendSegment(makeSegment(201, uuid(2), "di un'altra call", 0));
    const auto before = repo->loadCall(uuid(1));
    const auto states = repo->callsForSync();

    // The payload's second segment is already a row of call 2.
    const SyncPayload clash{makeCall(1, "Dal remoto", utc(2026, 1, 1)),
                            std::nullopt,
                            {makeSegment(111, uuid(1), "nuovo", 0), makeSegment(201, uuid(1), "rubato", 1)}};
    // The whole import is undone: call 1, call 2's segment and the sync index must all read as
    // before.
    EXPECT_ANY_THROW(repo->applyFromSync(clash, utc(2026, 6, 1), false));
    EXPECT_EQ(repo->loadCall(uuid(1)), before);
    EXPECT_EQ(repo->loadCall(uuid(2))->segments.size(), 1);
    EXPECT_EQ(repo->callsForSync(), states);
}

// The import a sync run makes writes only while the row is as the run saw it when it began.
TEST_F(SyncTest, ImportAgainstWhatTheRunSawSkipsARowChangedSince) {
    // Calls created below are stamped with this time, so a state built from it matches a fresh row
    // exactly.
    const QDateTime seenAt = utc(2026, 3, 1, 9, 0, 0, 0);
    const SyncPayload pulled{
        makeCall(1, "Remota", utc(2026, 2, 1)), Note{uuid(101), uuid(1), "- remoto", {}}, {}};
    // `seen` is the state the run read at its start (none when it saw no row); `applied` is the
    // answer applyFromSync must give.
    struct Case {
        const char* name;
        bool rowExists;
        bool rowDeleted;
        std::optional<CallSyncState> seen;
        bool applied;
    };
    // A difference of one millisecond, a deleted flag, a row that appeared or one that vanished
    // each make the guard refuse; only an unchanged row or a row still absent lets the import
    // write.
    const Case cases[] = {
        {"unchanged row", true, false, CallSyncState{uuid(1), seenAt, false}, true},
        {"no row, none seen", false, false, std::nullopt, true},
        {"time changed", true, false, CallSyncState{uuid(1), seenAt.addMSecs(-1), false}, false},
        {"deleted since", true, true, CallSyncState{uuid(1), seenAt, false}, false},
        {"created since", true, false, std::nullopt, false},
        {"gone since", false, false, CallSyncState{uuid(1), seenAt, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = CallRepository::inMemory(FixedClock(seenAt).clock());
        if (c.rowExists) {
            r->createCall(makeCall(1, "Locale", utc(2026, 1, 1)));
            if (c.rowDeleted)
                r->dbQueue().write([](Db& db) { db.execute("UPDATE call SET deleted = 1"); });
        }
        const auto before = r->callsForSync();
        const auto payloadBefore = r->syncPayload(uuid(1));

        // The guarded form answers whether it wrote.
        EXPECT_EQ(r->applyFromSync(pulled, utc(2026, 4, 1), false, c.seen), c.applied);
        if (c.applied) {
            EXPECT_EQ(r->loadCall(uuid(1)), (LoadedCall{pulled.call, pulled.note, {}}));
            // After a guarded import the index holds the remote time, not the clock's.
            EXPECT_EQ(r->callsForSync(), (QList<CallSyncState>{{uuid(1), utc(2026, 4, 1), false}}));
        } else {
            // A refused import leaves both the index and the payload as they were.
            EXPECT_EQ(r->callsForSync(), before);
            EXPECT_EQ(r->syncPayload(uuid(1)), payloadBefore);
        }
    }
}

// A first pull writes its records many to a transaction; each keeps its own guard and its own
// failure.
TEST_F(SyncTest, ABatchOfPulledCallsKeepsEachCallsGuardAndFailure) {
    // Outcomes are optional<bool>: true for written, false for refused by the guard, nothing for a
    // call whose write failed.
    const QDateTime seenAt = utc(2026, 3, 1, 9, 0, 0, 0);
    const QDateTime remoteAt = utc(2026, 4, 1);
    auto r = CallRepository::inMemory(FixedClock(seenAt).clock());
    r->createCall(makeCall(2, "Cambiata qui", utc(2026, 1, 2)));
    r->createCall(makeCall(3, "Locale", utc(2026, 1, 3)));
    r->upsertNote(Note{uuid(301), uuid(3), "appunti locali", std::nullopt});
    r->createCall(makeCall(9, "Altra", utc(2026, 1, 9)));
    r->appendSegment(makeSegment(901, uuid(9), "di un'altra call", 0));
    // Looks up one call's index entry; nothing when the call has no row.
    const auto stateOf = [&](int n) {
        for (const CallSyncState& state : r->callsForSync())
            if (state.id == uuid(n))
                return std::optional(state);
        return std::optional<CallSyncState>();
    };
    // Call 3's guard is read from the index itself so that it matches, and its failure can come
    // only from the segment clash.
    const auto seen3 = stateOf(3);
    const auto before2 = r->syncPayload(uuid(2));
    const auto before3 = r->syncPayload(uuid(3));
    const auto pulled = [&](int n, const char* title, QList<TranscriptSegment> segments,
                            std::optional<CallSyncState> seen) {
        return CallRepository::PulledCall{SyncPayload{makeCall(n, title, utc(2026, 2, n)),
                                                      Note{uuid(100 * n + 1), uuid(n), "- remoto", {}},
                                                      std::move(segments)},
                                          remoteAt, false, std::move(seen)};
    };
    const std::vector<CallRepository::PulledCall> batch{
        pulled(1, "Nuova", {makeSegment(101, uuid(1), "uno", 0)}, std::nullopt),
        // Its row was edited after the run read the index.
        pulled(2, "Remota 2", {}, CallSyncState{uuid(2), seenAt.addSecs(-60), false}),
        // Its second segment is already a row of call 9: the write fails halfway.
        pulled(3, "Remota 3", {makeSegment(302, uuid(3), "tre", 0), makeSegment(901, uuid(3), "rubato", 1)},
               seen3),
        pulled(4, "Dopo il guasto", {makeSegment(401, uuid(4), "quattro", 0)}, std::nullopt),
    };

    // The batch form takes every pulled call in one transaction and answers one outcome per call,
    // in batch order.
    const auto outcomes = r->applyFromSync(batch);

    // Call 2 was seen 60 seconds before its real time, so it is refused; call 3 fails; call 4,
    // after the failure, is still written, so a failure rolls back only its own call.
    EXPECT_EQ(outcomes, (std::vector<std::optional<bool>>{true, false, std::nullopt, true}));
    for (int n : {1, 4}) {
        const auto& expected = batch[n == 1 ? 0 : 3].payload;
        EXPECT_EQ(r->loadCall(uuid(n)), (LoadedCall{expected.call, expected.note, expected.segments}));
        EXPECT_EQ(stateOf(n), (CallSyncState{uuid(n), remoteAt, false}));
    }
    EXPECT_EQ(r->syncPayload(uuid(2)), before2);
    EXPECT_EQ(r->syncPayload(uuid(3)), before3);
    // Call 3's failure leaves even its index entry untouched.
    EXPECT_EQ(stateOf(3), seen3);
    // Call 9 keeps the segment call 3 tried to take.
    EXPECT_EQ(r->loadCall(uuid(9))->segments.size(), 1);
    // The batch left no savepoint open: the next write commits on its own.
    r->renameCall(uuid(1), "Rinominata");
    EXPECT_EQ(r->loadCall(uuid(1))->call.title, QStringLiteral("Rinominata"));
}

// The same pulled calls written one call per transaction, as the guarded single import writes
// them; a call whose write fails gives nothing.
std::vector<std::optional<bool>> applyOneByOne(CallRepository& repo,
                                               const std::vector<CallRepository::PulledCall>& calls) {
    // A thrown exception becomes an empty outcome, so the result compares directly with what the
    // batch form answers.
    std::vector<std::optional<bool>> outcomes;
    for (const auto& pulled : calls) {
        try {
            outcomes.push_back(
                repo.applyFromSync(pulled.payload, pulled.updatedAt, pulled.deleted, pulled.seenAtStart));
        } catch (const std::exception&) {
            outcomes.push_back(std::nullopt);
        }
    }
    return outcomes;
}

// The search index agrees with the rows it covers, and no segment waits for it.
void expectIndexCurrent(CallRepository& repo) {
    // Uses the 'integrity-check' insert of SQLite full-text tables, which fails when an index
    // disagrees with the content it covers.
    repo.dbQueue().write([](Db& db) {
        for (const char* table : {"call_fts", "note_fts", "segment_fts"})
            db.executeScript(std::string("INSERT INTO ") + table + " (" + table +
                             ") VALUES ('integrity-check')");
    });
    // Segments queued for indexing must all have been indexed.
    EXPECT_EQ(scalar(repo, "SELECT count(*) FROM segment_fts_pending"), "0");
}

// Two libraries with the same local calls, two segments of call 9 and a note of call 8 among
// them: one takes a batch of pulled calls in one transaction, the other one call at a time.
// Both must end with the same answers and the same rows, rowids included (segments that start
// together keep the order they were written in).
TEST_F(SyncTest, ABatchOfPulledCallsWritesWhatOneCallAtATimeWrites) {
    const QDateTime seenAt = utc(2026, 3, 1, 9, 0, 0, 0);
    const QDateTime remoteAt = utc(2026, 4, 1, 12, 30, 0, 7);
    // Builds the same starting library on each call, so two copies can take the same batch by
    // different paths.
    const auto seed = [&] {
        auto r = CallRepository::inMemory(FixedClock(seenAt).clock());
        r->createCall(makeCall(8, "Locale con appunti", utc(2026, 1, 8)));
        r->upsertNote(Note{uuid(801), uuid(8), "appunti locali", std::nullopt});
        r->createCall(makeCall(9, "Locale", utc(2026, 1, 9)));
        r->appendSegment(makeSegment(901, uuid(9), "locale uno", 0));
        r->appendSegment(makeSegment(902, uuid(9), "locale due", 5));
        // A segment whose call has no row, as a library written without foreign keys may hold.
        r->dbQueue().withoutTransaction([](Db& db) {
            db.executeScript("PRAGMA foreign_keys = OFF");
            // Segment 971 names call 7, which has no row.
            db.execute("INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) "
                       "VALUES (?, ?, 'me', 'orfano', 0, 1)",
                       {uuidText(uuid(971)), uuidText(uuid(7))});
            db.executeScript("PRAGMA foreign_keys = ON");
        });
        return r;
    };
    const auto seen9 = CallSyncState{uuid(9), seenAt, false};
    const auto seen8 = CallSyncState{uuid(8), seenAt, false};
    using Pulled = CallRepository::PulledCall;
    // Titles carry a non-ASCII word for the searches below; odd-numbered calls get an end time,
    // even ones none.
    const auto pulled = [&](int n, std::optional<Note> note, QList<TranscriptSegment> segments,
                            std::optional<CallSyncState> seen = std::nullopt, bool deleted = false) {
        return Pulled{SyncPayload{makeCall(n, QStringLiteral("Remota %1 — però").arg(n), utc(2026, 2, n),
                                           n % 2 ? std::optional(utc(2026, 2, n, 1)) : std::nullopt),
                                  std::move(note), std::move(segments)},
                      remoteAt, deleted, std::move(seen)};
    };
    // Odd segment ids speak as remote, even ones as me.
    const auto segment = [](int n, int call, const char* text, qint64 startMs) {
        return makeSegment(n, uuid(call), text, startMs, n % 2 ? Speaker::remote : Speaker::me);
    };
    // Expected outcomes: the first four written, call 5 refused because its seen row does not
    // exist.
    const std::vector<Pulled> newCalls{
        pulled(1, Note{uuid(101), uuid(1), "- remoto", "## Sintesi"},
               {segment(111, 1, "zeta", 40), segment(112, 1, "alfa", 10), segment(113, 1, "beta", 10)}),
        pulled(2, std::nullopt, {}),
        pulled(3, Note{uuid(301), uuid(3), "", std::nullopt}, {segment(311, 3, "parolaunica", 0)}),
        // Deleted remotely: a tombstone without its note and segments.
        pulled(4, Note{uuid(401), uuid(4), "via", std::nullopt}, {segment(411, 4, "via", 0)}, std::nullopt,
               true),
        // The run saw a row that has gone since: left alone.
        pulled(5, std::nullopt, {segment(511, 5, "no", 0)}, CallSyncState{uuid(5), seenAt, false}),
    };
    struct Case {
        const char* name;
        std::vector<Pulled> batch;
        std::vector<std::optional<bool>> expected;
    };
    // Each case pairs a batch with the outcomes that both paths must answer.
    const Case cases[] = {
        {"new calls", newCalls, {true, true, true, true, false}},
        {"a call that is here, replaced",
         {pulled(1, std::nullopt, {segment(111, 1, "uno", 0)}),
          pulled(9, Note{uuid(991), uuid(9), "nuova", std::nullopt}, {segment(921, 9, "nuovo", 0)}, seen9)},
         {true, true}},
        {"a new call whose segments are already here",
         {pulled(7, std::nullopt, {segment(972, 7, "nuovo", 0)})},
         {true}},
        {"a segment already a row of a call not in the batch",
         {pulled(1, std::nullopt, {segment(111, 1, "uno", 0)}),
          pulled(2, std::nullopt, {segment(901, 2, "rubato", 0)}),
          pulled(3, std::nullopt, {segment(311, 3, "tre", 0)})},
         {true, std::nullopt, true}},
        {"a note already a row of a call not in the batch",
         {pulled(1, Note{uuid(801), uuid(1), "rubata", std::nullopt}, {}), pulled(2, std::nullopt, {})},
         {std::nullopt, true}},
        {"two new calls with one segment",
         {pulled(1, std::nullopt, {segment(111, 1, "uno", 0)}),
          pulled(2, std::nullopt, {segment(111, 2, "due", 0)})},
         {true, std::nullopt}},
        {"one call twice",
         {pulled(1, std::nullopt, {}), pulled(1, std::nullopt, {segment(111, 1, "uno", 0)})},
         {true, false}},
        // Call 9 lets its segment 901 go only when its own turn comes: call 1 takes it too early.
        {"a segment that a later call of the batch gives up",
         {pulled(1, std::nullopt, {segment(901, 1, "preso", 0)}), pulled(9, std::nullopt, {}, seen9)},
         {std::nullopt, true}},
        // Call 8 gives up its note before call 1 takes it.
        {"a note that an earlier call of the batch gave up",
         {pulled(8, std::nullopt, {}, seen8), pulled(1, Note{uuid(801), uuid(1), "presa", std::nullopt}, {})},
         {true, true}},
        {"a new call with an end that cannot be stored",
         {pulled(1, std::nullopt, {}),
          Pulled{SyncPayload{Call{uuid(2), "Fuori scala", utc(2026, 2, 2),
                                  QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)},
                             std::nullopt,
                             {}},
                 remoteAt, false, std::nullopt}},
         {true, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto together = seed();
        auto oneByOne = seed();
        EXPECT_EQ(together->applyFromSync(c.batch), c.expected);
        EXPECT_EQ(applyOneByOne(*oneByOne, c.batch), c.expected);
        // Compares every library row, rowids included, so the two paths must write rows in the
        // same order.
        EXPECT_EQ(libraryRows(together->dbQueue()), libraryRows(oneByOne->dbQueue()));
        EXPECT_EQ(together->callsForSync(), oneByOne->callsForSync());
        expectIndexCurrent(*together);
        // "rubat" and "locale" reach text that should stay unchanged; every search must answer the
        // same on both libraries.
        for (const char* word :
             {"Remota", "però", "Sintesi", "parolaunica", "alfa", "via", "rubat", "locale"})
            EXPECT_EQ(together->searchCalls(word), oneByOne->searchCalls(word)) << word;
    }
    // The first batch, read back as calls.
    auto r = seed();
    r->applyFromSync(newCalls);
    const auto& first = newCalls[0].payload;
    // The two segments starting at 10 keep their written order, alfa before beta, ahead of zeta at
    // 40.
    EXPECT_EQ(
        r->loadCall(uuid(1)),
        (LoadedCall{first.call, first.note, {first.segments[1], first.segments[2], first.segments[0]}}));
    EXPECT_EQ(r->searchCalls("parolaunica"), (QList<Call>{newCalls[2].payload.call}));
    EXPECT_EQ(r->loadCall(uuid(4)), std::nullopt);
    // Call 4 became a deletion record: its payload is the call alone.
    EXPECT_EQ(r->syncPayload(uuid(4)), (SyncPayload{newCalls[3].payload.call, std::nullopt, {}}));
    EXPECT_EQ(r->loadCall(uuid(5)), std::nullopt);
    // Call 5 was refused, so it has neither a row nor a payload.
    EXPECT_EQ(r->syncPayload(uuid(5)), std::nullopt);
}

// A disk that fills up while a batch of new calls is written leaves each call whole or absent,
// whatever the batch answered; with room again the same batch writes them all.
TEST(PulledBatchOnAFullDisk, EachCallIsWholeOrAbsent) {
    // 40 calls, each with 40 segments of 200 characters and a 500-character note, to write onto a
    // 2 MiB file system.
    const auto code = runOnSmallDisk(2 * 1024 * 1024, [](const QString& folder) {
        const QString path = folder + QStringLiteral("/nolari.sqlite");
        std::vector<CallRepository::PulledCall> batch;
        for (int n = 1; n <= 40; ++n) {
            QList<TranscriptSegment> segments;
            for (int i = 0; i < 40; ++i)
                segments.append(makeSegment(n * 1000 + i, uuid(n), QString(200, QChar(u'a' + i % 26)), i));
            batch.push_back(
                {SyncPayload{makeCall(n, QStringLiteral("Remota %1").arg(n), utc(2026, 2, 1).addSecs(n)),
                             Note{uuid(n * 1000 + 999), uuid(n), QString(500, u'n'), std::nullopt}, segments},
                 utc(2026, 4, 1), false, std::nullopt});
        }
        auto repo = CallRepository::onDisk(path);
        // After filling the disk, the filler gives back 96 KiB, so the batch has some room but not
        // enough for every call.
        fillDisk(folder);
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.resize(std::max<qint64>(0, filler.size() - 96 * 1024)))
            return 1;
        bool failed = false;
        try {
            // Any refused or failed call, or a throw from the batch, counts as the disk having
            // filled.
            for (const auto& outcome : repo->applyFromSync(batch))
                failed = failed || !outcome.value_or(false);
        } catch (const std::exception&) {
            failed = true;
        }
        if (!failed)
            return 10; // the disk was not small enough to show anything
        // With `mustBeWhole` false an absent call passes; a present call must equal its pulled
        // payload exactly, note and segments included.
        const auto wholeOrAbsent = [&](CallRepository& library, bool mustBeWhole) {
            for (const auto& pulled : batch) {
                const auto loaded = library.loadCall(pulled.payload.call.id);
                if (!loaded && !mustBeWhole)
                    continue;
                if (loaded != LoadedCall{pulled.payload.call, pulled.payload.note, pulled.payload.segments})
                    return false;
            }
            return true;
        };
        if (!wholeOrAbsent(*repo, false))
            return 20;
        QFile::remove(folder + QStringLiteral("/filler"));
        // A newly opened repository reads what reached the file, not only what the first
        // connection sees.
        if (!wholeOrAbsent(*CallRepository::onDisk(path), false))
            return 30;
        // Only absent calls are pulled again, as a later run would.
        std::vector<CallRepository::PulledCall> again;
        for (const auto& pulled : batch) {
            if (!repo->loadCall(pulled.payload.call.id))
                again.push_back(pulled);
        }
        for (const auto& outcome : repo->applyFromSync(again)) {
            // Both a refusal and a failure end the test with their own code.
            if (outcome != true)
                return 40;
        }
        return wholeOrAbsent(*repo, true) ? 0 : 50;
    });
    NOLARI_EXPECT_SMALL_DISK_PASSED(code);
}

// Exports a call through its JSON text, imports it into a second library and expects both
// libraries to hold the same call and index entry.
TEST_F(SyncTest, ExportThroughJsonAndImportGivesTheSameCall) {
    // Milliseconds at both ends of the range and upper/lower hexadecimal digits in the ids.
    const Call call{*parseUuid(u"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"), "Call con \"Zoë\" — 1:1",
                    utc(2026, 3, 1, 9, 5, 7, 1), utc(2026, 3, 1, 10, 0, 0, 999)};
    const Note note{*parseUuid(u"FFFFFFFF-0000-4000-8000-ABCDEFabcdef"), call.id, "- punto 1\n- punto 2",
                    "## Sintesi\n- [ ] azione"};
    QList<TranscriptSegment> segments;
    for (int i = 0; i < 5; ++i)
        segments.append(TranscriptSegment{uuid(500 + i), call.id, i % 2 ? Speaker::remote : Speaker::me,
                                          QStringLiteral("frase %1").arg(i), qint64(1000 * (i / 2)), true});

    repo->createCall(call);
    clock.set(utc(2026, 3, 1, 10, 0, 1, 7));
    // Finalizing at 10:00:01.007 sets the updatedAt that the second library must copy.
    repo->finalize(call, note, segments);

    const auto payload = repo->syncPayload(call.id);
    ASSERT_TRUE(payload.has_value());
    const QByteArray json = QJsonDocument(toJson(*payload)).toJson(QJsonDocument::Compact);
    // The id was given in lower case but is written in upper case.
    EXPECT_TRUE(json.contains("\"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D\""));
    const SyncPayload decoded = syncPayloadFromJson(QJsonDocument::fromJson(json).object());
    EXPECT_EQ(decoded, *payload);

    // The library holds one call, so the first entry is its own.
    const auto state = repo->callsForSync().front();
    // The second library's clock is set to 2031; matching states prove the import stores the given
    // time rather than its own.
    auto other = CallRepository::inMemory(FixedClock(utc(2031, 1, 1)).clock());
    other->applyFromSync(decoded, state.updatedAt, state.deleted);
    EXPECT_EQ(other->loadCall(call.id), repo->loadCall(call.id));
    EXPECT_EQ(other->callsForSync(), repo->callsForSync());
    EXPECT_EQ(other->syncPayload(call.id), payload);
}

// A payload without a note writes no "note" key, while "segments" is written even when empty.
TEST(SyncPayloadJson, WritesEveryKeyButAnAbsentNote) {
    const SyncPayload empty{makeCall(1, "Vuota", utc(2026, 1, 1)), std::nullopt, {}};
    const QJsonObject object = toJson(empty);
    EXPECT_EQ(object.keys(), (QStringList{"call", "segments"}));
    EXPECT_EQ(object.value("segments").toArray().size(), 0);
    EXPECT_EQ(object.value("call").toObject(), toJson(empty.call));
}

// Missing or null note and segments decode as absent, unknown keys are ignored, and any part of
// the wrong type, or a call missing altogether, makes decoding throw JsonDecodeError.
TEST(SyncPayloadJson, DecodesOptionalPartsAndRejectsMalformedOnes) {
    const QJsonObject call = toJson(makeCall(1, "Vuota", utc(2026, 1, 1)));
    const QJsonObject note = toJson(Note{uuid(2), uuid(1), "x", std::nullopt});
    const QJsonObject segment = toJson(makeSegment(3, uuid(1), "ciao", 4));
    struct Case {
        const char* name;
        QJsonObject object;
        std::optional<SyncPayload> expected; // nothing: decoding fails
    };
    const SyncPayload bare{makeCall(1, "Vuota", utc(2026, 1, 1)), std::nullopt, {}};
    const Case cases[] = {
        {"only the call", {{"call", call}}, bare},
        {"nulls", {{"call", call}, {"note", QJsonValue()}, {"segments", QJsonValue()}}, bare},
        {"unknown key", {{"call", call}, {"updatedAt", 1.0}}, bare},
        {"everything",
         {{"call", call}, {"note", note}, {"segments", QJsonArray{segment}}},
         SyncPayload{
             bare.call, Note{uuid(2), uuid(1), "x", std::nullopt}, {makeSegment(3, uuid(1), "ciao", 4)}}},
        {"no call", {{"segments", QJsonArray{}}}, std::nullopt},
        {"call not an object", {{"call", "x"}}, std::nullopt},
        {"note not an object", {{"call", call}, {"note", 3}}, std::nullopt},
        {"segments not an array", {{"call", call}, {"segments", segment}}, std::nullopt},
        {"segment not an object", {{"call", call}, {"segments", QJsonArray{1}}}, std::nullopt},
        {"bad segment", {{"call", call}, {"segments", QJsonArray{QJsonObject{{"id", "x"}}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(syncPayloadFromJson(c.object), *c.expected);
        } else {
            EXPECT_THROW(syncPayloadFromJson(c.object), JsonDecodeError);
        }
    }
}

} // namespace
