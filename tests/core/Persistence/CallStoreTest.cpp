/*
 * Tests CallRepository on an in-memory store whose time comes from a FixedClock. The areas covered
 * are search, update-time stamping, folders, all-or-nothing finalize, writes that name missing
 * rows, tombstones, ordering, people counts, conditional note writes and templates. Calls are
 * created by number with makeCall, and results are checked by turning ids back into those numbers
 * with numbers(). Many cases compare whole-database snapshots taken before and after an operation,
 * which shows that nothing was written. Tests that need their own clock or a clean store build a
 * fresh repository inside the case loop.
 */
#include "StoreTestSupport.h"

#include <functional>

using namespace nolari;
using namespace nolari::test;

namespace {

// Gives 10:00 UTC on January n, 2026. Calls added with a larger n start later, so newest-first
// lists read in descending number, for example {12, 11, 9, ...}.
QDateTime day(int n) {
    return utc(2026, 1, n, 10, 0, 0, 0);
}

// Maps each call back to its test number by reading the last twelve characters of the braceless id
// as a decimal integer. This relies on uuid(n) ending in n's digits. toLongLong yields 0 for a
// tail that is not decimal.
QList<int> numbers(const QList<Call>& calls) {
    QList<int> result;
    for (const auto& call : calls)
        result.append(int(call.id.toString(QUuid::WithoutBraces).right(12).toLongLong()));
    return result;
}

// Every row of every table, for "nothing changed" checks.
QString snapshot(CallRepository& repo) {
    return libraryRows(repo.dbQueue());
}

QString updatedAt(CallRepository& repo, int n) {
    // Returns the stamp as the database stores it, text with milliseconds such as "2026-02-01
    // 08:00:00.000". Tests therefore compare exact strings, and a one-millisecond change is
    // visible.
    return scalar(repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(n))});
}

class CallStoreTest : public ::testing::Test {
protected:
    // The clock must stay declared before repo. Members initialize in declaration order, and the
    // repository is built from clock.clock().
    CallStoreTest() : repo(CallRepository::inMemory(clock.clock())) {}

    void addCall(int n, const QString& title, const QDateTime& startedAt) {
        repo->createCall(makeCall(n, title, startedAt));
    }

    FixedClock clock;
    std::unique_ptr<CallRepository> repo;
};

// Search

TEST_F(CallStoreTest, SearchMatchesSubstringsOfTitlesNotesAndSegments) {
    addCall(1, "Riunione budget", day(1));
    addCall(2, "Sconto 50% clienti", day(2));
    addCall(3, "Obiettivo 500 vendite", day(3));
    addCall(4, "Revisione axb", day(4));
    addCall(5, "Esporta a_b.csv", day(5));
    addCall(6, "Cartella C:\\dati\\q1", day(6));
    addCall(7, "Senza titolo", day(7));
    repo->appendSegment(makeSegment(701, uuid(7), "Parliamo dell'ornitorinco domani", 0));
    addCall(8, "Senza titolo", day(8));
    repo->upsertNote(Note{uuid(801), uuid(8), "- preventivo da rivedere", std::nullopt});
    addCall(9, "È tardi", day(9));
    addCall(10, "Riunione segreta", day(10));
    // Deleting call 10 leaves a tombstone row. Its title "Riunione segreta" would match "riunione"
    // if search did not skip deleted calls.
    repo->deleteCall(uuid(10));
    addCall(11, "Kappa review", day(11));
    repo->upsertNote(Note{uuid(1101), uuid(11), "kappa", "## Kappa"});
    repo->appendSegment(makeSegment(1102, uuid(11), "kappa kappa, riunione di lunedì", 0));
    addCall(12, "Aggiornamento", day(12));
    // This note has empty rough notes and only enhanced text, so the "sintesi" case proves search
    // reads the enhanced column too.
    repo->upsertNote(Note{uuid(1201), uuid(12), "", "Sintesi finale"});

    // Call 10 is absent because it is deleted. The rest are ordered by start time, newest first.
    const QList<int> everyLiveCall{12, 11, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    ASSERT_EQ(numbers(repo->allCalls()), everyLiveCall);

    struct Case {
        QString query;
        QList<int> expected;
    };
    const Case cases[] = {
        {" \n\t\u00a0 ", everyLiveCall},
        {"", everyLiveCall},
        {"50%", {2}},
        {"%", {2}},
        {"a_b", {5}},
        {"_", {5}},
        {"C:\\dati", {6}},
        {"\\", {6}},
        {"riunione", {11, 1}}, // the tombstone "Riunione segreta" is not found
        {"RIUNIONE", {11, 1}},
        {"è tardi", {}}, // only A to Z are folded
        {"È tardi", {9}},
        {"ornitorinco", {7}},
        {"  ornitorinco \n", {7}},
        {"dell'ornitorinco domani", {7}},
        {"preventivo", {8}},
        {"sintesi", {12}},
        {"kappa", {11}}, // title, notes and segment: listed once
        {"zebra", {}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the query, so a broken case can be told apart in the loop.
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(numbers(repo->searchCalls(c.query)), c.expected);
    }
}

// Update time

TEST_F(CallStoreTest, UpdateTimeMovesOnlyForWhatSyncCarries) {
    // target is the call whose stamp is checked. touches says whether that stamp must move to the
    // new millisecond.
    struct Case {
        const char* name;
        std::function<void(CallRepository&)> operation;
        int target;
        bool touches;
    };
    // Each case inserts this folder id directly by SQL, so the folder operations and setCallFolder
    // all act on a known id.
    const QUuid folder = uuid(900);
    // The rows split the operations into two groups. Changes to the call row, its note, its
    // attendees or its folder link stamp the call. Segments, folder and template operations, and
    // all reads, leave every stamp alone, even deleteFolder, which unfiles call 1.
    const Case cases[] = {
        {"createCall", [](CallRepository& r) { r.createCall(makeCall(3, "Nuova", day(3))); }, 3, true},
        {"finalize",
         [](CallRepository& r) {
             r.finalize(makeCall(1, "Fine", day(1), day(2)), Note{uuid(101), uuid(1), "b", std::nullopt},
                        {makeSegment(111, uuid(1), "x", 5)});
         },
         1, true},
        {"renameCall", [](CallRepository& r) { r.renameCall(uuid(1), "Nuovo titolo"); }, 1, true},
        {"deleteCall", [](CallRepository& r) { r.deleteCall(uuid(1)); }, 1, true},
        {"setCallFolder", [&](CallRepository& r) { r.setCallFolder(uuid(2), folder); }, 2, true},
        {"setCallFolder none", [](CallRepository& r) { r.setCallFolder(uuid(1), std::nullopt); }, 1, true},
        {"upsertNote",
         [](CallRepository& r) {
             r.upsertNote(Note{uuid(101), uuid(1), "c", "d"});
         },
         1, true},
        {"setEnhancedNote", [](CallRepository& r) { r.setEnhancedNote(uuid(1), "## Note"); }, 1, true},
        {"setAttendees", [](CallRepository& r) { r.setAttendees(uuid(1), {"Bruno"}); }, 1, true},
        {"setAttendees empty", [](CallRepository& r) { r.setAttendees(uuid(1), {}); }, 1, true},
        {"appendSegment", [](CallRepository& r) { r.appendSegment(makeSegment(112, uuid(1), "y", 9)); }, 1,
         false},
        {"createFolder", [](CallRepository& r) { r.createFolder("Altro"); }, 1, false},
        {"renameFolder", [&](CallRepository& r) { r.renameFolder(folder, "Rinominata"); }, 1, false},
        {"deleteFolder unfiles", [&](CallRepository& r) { r.deleteFolder(folder); }, 1, false},
        {"templates",
         [](CallRepository& r) {
             const auto created = r.createTemplate("T", "A");
             r.updateTemplate(created.id, "T2", "A2");
             r.deleteTemplate(created.id);
         },
         1, false},
        {"reads",
         [](CallRepository& r) {
             r.loadCall(uuid(1));
             r.allCalls();
             r.searchCalls("Prima");
             r.people();
             r.attendees(uuid(1));
             r.folderID(uuid(1));
             r.calls(std::optional<QUuid>());
             r.calls(QStringLiteral("Anna"));
             r.callsForSync();
             r.syncPayload(uuid(1));
         },
         1, false},
    };
    // Every case gets its own repository and clock, so no earlier operation leaks into the next
    // case's stamps.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock caseClock(utc(2026, 2, 1, 8, 0, 0, 0));
        auto r = CallRepository::inMemory(caseClock.clock());
        r->dbQueue().write([&](Db& db) {
            // The folder row is inserted by raw SQL with the clock's time rather than through
            // createFolder.
            db.execute("INSERT INTO folder VALUES (?, 'Lavoro', ?)", {uuidText(folder), caseClock.now()});
        });
        r->createCall(makeCall(1, "Prima", day(1)));
        r->createCall(makeCall(2, "Seconda", day(2)));
        // All setup writes run at 08:00:00.000, so both calls share the same "before" stamp even
        // though call 1 is touched several times.
        r->setCallFolder(uuid(1), folder);
        r->upsertNote(Note{uuid(101), uuid(1), "a", std::nullopt});
        r->appendSegment(makeSegment(110, uuid(1), "z", 1));
        r->setAttendees(uuid(1), {"Anna"});
        const QString before = "2026-02-01 08:00:00.000";
        ASSERT_EQ(updatedAt(*r, 1), before);

        // Advancing one millisecond is enough, because the stored stamp keeps milliseconds:
        // 08:00:00.001 against 08:00:00.000.
        caseClock.set(utc(2026, 2, 1, 8, 0, 0, 1)); // one millisecond later
        c.operation(*r);
        EXPECT_EQ(updatedAt(*r, c.target), c.touches ? "2026-02-01 08:00:00.001" : before);
        // The untouched call must keep its stamp. For example, setCallFolder on call 2 must leave
        // call 1 at "before".
        for (int other : {1, 2}) {
            if (other != c.target) {
                EXPECT_EQ(updatedAt(*r, other), before) << "call " << other;
            }
        }
    }
}

TEST_F(CallStoreTest, DeletingAFolderUnfilesItsCalls) {
    const Folder folder = repo->createFolder("Lavoro");
    addCall(1, "Uno", day(1));
    addCall(2, "Due", day(2));
    repo->setCallFolder(uuid(1), folder.id);
    EXPECT_EQ(numbers(repo->calls(folder.id)), QList<int>{1});
    // calls(std::nullopt) lists only unfiled calls, so call 1, once filed, leaves this list.
    EXPECT_EQ(numbers(repo->calls(std::nullopt)), QList<int>{2});
    EXPECT_EQ(repo->folderID(uuid(1)), folder.id);

    repo->deleteFolder(folder.id);
    // Deleting the folder unfiles call 1 instead of deleting it. Newest-first order then gives {2,
    // 1}.
    EXPECT_EQ(numbers(repo->calls(std::nullopt)), (QList<int>{2, 1}));
    EXPECT_EQ(repo->folderID(uuid(1)), std::nullopt);
    EXPECT_TRUE(repo->folders().isEmpty());
}

// Transactions

TEST_F(CallStoreTest, FinalizeIsAllOrNothing) {
    addCall(1, "Call del 1 gen", day(1));
    repo->upsertNote(Note{uuid(101), uuid(1), "vecchi appunti", std::nullopt});
    repo->appendSegment(makeSegment(111, uuid(1), "prima", 100));
    const auto before = repo->loadCall(uuid(1));
    const QString snapshotBefore = snapshot(*repo);
    // The clock moves on before the failing finalize, so any partial write would change a stamp
    // and show in the snapshot.
    clock.advanceMs(1000);

    // The last segment names a call that has no row: its foreign key fails.
    EXPECT_ANY_THROW(repo->finalize(
        makeCall(1, "Titolo finale", day(1), day(2)), Note{uuid(101), uuid(1), "appunti nuovi", std::nullopt},
        {makeSegment(112, uuid(1), "seconda", 200), makeSegment(113, uuid(99), "orfana", 300)}));
    // Both the loaded call and every table must match the state before, so nothing from the failed
    // transaction survives.
    EXPECT_EQ(repo->loadCall(uuid(1)), before);
    EXPECT_EQ(snapshot(*repo), snapshotBefore);

    // The same without the orphan goes through as a whole.
    repo->finalize(
        makeCall(1, "Titolo finale", day(1), day(2)), Note{uuid(101), uuid(1), "appunti nuovi", std::nullopt},
        {makeSegment(112, uuid(1), "seconda", 200), makeSegment(111, uuid(1), "prima, corretta", 100)});
    const auto after = repo->loadCall(uuid(1));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->call, makeCall(1, "Titolo finale", day(1), day(2)));
    EXPECT_EQ(after->note, (Note{uuid(101), uuid(1), "appunti nuovi", std::nullopt}));
    EXPECT_EQ(after->segments, (QList<TranscriptSegment>{makeSegment(111, uuid(1), "prima, corretta", 100),
                                                         makeSegment(112, uuid(1), "seconda", 200)}));
}

TEST_F(CallStoreTest, WritesThatNameMissingRows) {
    addCall(1, "Esistente", day(1));
    repo->upsertNote(Note{uuid(101), uuid(1), "appunti", std::nullopt});
    const Folder folder = repo->createFolder("Lavoro");
    addCall(2, "Cancellata", day(2));
    repo->deleteCall(uuid(2));
    const QUuid missing = uuid(404);

    struct Case {
        const char* name;
        std::function<void(CallRepository&)> operation;
        bool fails;
    };
    // Updates and deletes that name a missing call, folder or template, and an empty attendee
    // list, are silent no-ops. Writes that would insert a row pointing at a missing call or folder
    // throw. So do a second note with a new id for call 1, and createCall on an existing id or on
    // a tombstone.
    const Case cases[] = {
        {"renameCall", [&](CallRepository& r) { r.renameCall(missing, "x"); }, false},
        {"deleteCall", [&](CallRepository& r) { r.deleteCall(missing); }, false},
        {"setCallFolder", [&](CallRepository& r) { r.setCallFolder(missing, folder.id); }, false},
        {"renameFolder", [&](CallRepository& r) { r.renameFolder(missing, "x"); }, false},
        {"deleteFolder", [&](CallRepository& r) { r.deleteFolder(missing); }, false},
        {"updateTemplate", [](CallRepository& r) { r.updateTemplate("nessuno", "x", "y"); }, false},
        {"deleteTemplate", [](CallRepository& r) { r.deleteTemplate("nessuno"); }, false},
        {"setAttendees none", [&](CallRepository& r) { r.setAttendees(missing, {}); }, false},
        {"upsertNote",
         [&](CallRepository& r) {
             r.upsertNote(Note{uuid(405), missing, "", std::nullopt});
         },
         true},
        {"appendSegment", [&](CallRepository& r) { r.appendSegment(makeSegment(406, missing, "x", 0)); },
         true},
        {"finalize",
         [&](CallRepository& r) {
             r.finalize(Call{missing, "x", day(3), day(3)}, Note{uuid(407), missing, "", std::nullopt}, {});
         },
         true},
        {"setEnhancedNote", [&](CallRepository& r) { r.setEnhancedNote(missing, "x"); }, true},
        {"setAttendees", [&](CallRepository& r) { r.setAttendees(missing, {"Anna"}); }, true},
        {"setCallFolder unknown folder", [&](CallRepository& r) { r.setCallFolder(uuid(1), missing); }, true},
        {"second note",
         [](CallRepository& r) {
             r.upsertNote(Note{uuid(102), uuid(1), "altra", std::nullopt});
         },
         true},
        {"createCall existing", [](CallRepository& r) { r.createCall(makeCall(1, "Doppia", day(5))); }, true},
        {"createCall tombstone", [](CallRepository& r) { r.createCall(makeCall(2, "Risorta", day(5))); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = snapshot(*repo);
        // A one-millisecond step per case makes any stray stamp visible in the snapshot.
        clock.advanceMs(1);
        if (c.fails) {
            EXPECT_ANY_THROW(c.operation(*repo));
        } else {
            EXPECT_NO_THROW(c.operation(*repo));
        }
        // In both branches the snapshot must be unchanged. Failing writes roll back completely,
        // and no-ops write nothing.
        EXPECT_EQ(snapshot(*repo), before);
    }
}

TEST_F(CallStoreTest, DeleteLeavesATombstoneAndRemovesTheRest) {
    const Folder folder = repo->createFolder("Lavoro");
    addCall(1, "Riunione da cancellare", day(1));
    repo->setCallFolder(uuid(1), folder.id);
    repo->upsertNote(Note{uuid(101), uuid(1), "riunione appunti", "riunione note"});
    repo->appendSegment(makeSegment(111, uuid(1), "riunione", 0));
    repo->setAttendees(uuid(1), {"Anna", "Bruno"});
    addCall(2, "Resta", day(2));
    repo->setAttendees(uuid(2), {"Anna"});

    // A distinct millisecond lets the tombstone's own stamp be checked exactly below.
    clock.set(utc(2026, 4, 1, 12, 0, 0, 5));
    repo->deleteCall(uuid(1));

    EXPECT_EQ(numbers(repo->allCalls()), QList<int>{2});
    EXPECT_TRUE(repo->searchCalls("riunione").isEmpty());
    EXPECT_TRUE(repo->calls(folder.id).isEmpty());
    EXPECT_EQ(numbers(repo->calls(std::nullopt)), QList<int>{2});
    EXPECT_TRUE(repo->calls(QStringLiteral("Bruno")).isEmpty());
    // Bruno attended only the deleted call, so he drops out. Anna counts only call 2.
    EXPECT_EQ(repo->people(), (QList<PersonCount>{{"Anna", 1}}));
    EXPECT_EQ(repo->loadCall(uuid(1)), std::nullopt);

    // The row stays, flagged deleted = 1, with its stamp set to the deletion time.
    EXPECT_EQ(scalar(*repo, "SELECT deleted FROM call WHERE id = ?", {uuidText(uuid(1))}), "1");
    EXPECT_EQ(updatedAt(*repo, 1), "2026-04-01 12:00:00.005");
    // The deleted call's note, segment and attendee rows are all removed.
    for (const char* table : {"note", "segment", "call_attendee"}) {
        EXPECT_EQ(scalar(*repo, std::string("SELECT count(*) FROM ") + table + " WHERE callID = ?",
                         {uuidText(uuid(1))}),
                  "0")
            << table;
    }
    // Tombstones still answer these two, and the export sees the bare call.
    EXPECT_EQ(repo->folderID(uuid(1)), folder.id);
    // The answer is empty because the attendee rows were removed, not because the call is hidden.
    EXPECT_TRUE(repo->attendees(uuid(1)).isEmpty());
    EXPECT_EQ(repo->syncPayload(uuid(1)),
              (SyncPayload{makeCall(1, "Riunione da cancellare", day(1)), std::nullopt, {}}));
    // A tombstone is still a row that writes reach, and stays hidden.
    repo->renameCall(uuid(1), "Rinominata dopo");
    EXPECT_EQ(repo->syncPayload(uuid(1))->call.title, "Rinominata dopo");
    EXPECT_EQ(repo->loadCall(uuid(1)), std::nullopt);
}

// Reads and ordering

TEST_F(CallStoreTest, SegmentsLoadByStartThenInsertion) {
    addCall(1, "Ordine", day(1));
    repo->appendSegment(makeSegment(1, uuid(1), "cinquecento", 500));
    // Segments 2 and 3 share start 100. Segment 2 was inserted first and loads first, after which
    // 500 follows.
    repo->appendSegment(makeSegment(2, uuid(1), "cento, primo", 100, Speaker::remote));
    repo->appendSegment(makeSegment(3, uuid(1), "cento, secondo", 100));
    const auto loaded = repo->loadCall(uuid(1));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->segments,
              (QList<TranscriptSegment>{makeSegment(2, uuid(1), "cento, primo", 100, Speaker::remote),
                                        makeSegment(3, uuid(1), "cento, secondo", 100),
                                        makeSegment(1, uuid(1), "cinquecento", 500)}));
    // A call without a note loads with nullopt rather than an empty note. An unknown id loads as
    // nullopt.
    EXPECT_EQ(loaded->note, std::nullopt);
    EXPECT_EQ(repo->loadCall(uuid(404)), std::nullopt);
}

TEST_F(CallStoreTest, CallsWithTheSameStartListNewestInsertedFirst) {
    addCall(1, "Prima", day(1));
    addCall(2, "Seconda", day(1));
    addCall(3, "Terza", day(1));
    // All three share a start time, and the tie is broken newest-inserted first. The same order
    // holds for search (every title contains "a") and for the unfiled list.
    EXPECT_EQ(numbers(repo->allCalls()), (QList<int>{3, 2, 1}));
    EXPECT_EQ(numbers(repo->searchCalls("a")), (QList<int>{3, 2, 1}));
    EXPECT_EQ(numbers(repo->calls(std::nullopt)), (QList<int>{3, 2, 1}));
}

TEST_F(CallStoreTest, PeopleCountDistinctCallsAndSortInBinaryOrder) {
    for (int n = 1; n <= 5; ++n)
        addCall(n, QStringLiteral("Call %1").arg(n), day(n));
    // Call 1 lists Anna twice and includes an empty name, to check per-call counting and that
    // empty names are stored.
    repo->setAttendees(uuid(1), {"Bruno", "Anna", "Anna", ""});
    repo->setAttendees(uuid(2), {"Bruno", "Anna"});
    repo->setAttendees(uuid(3), {"Bruno", "anna"});
    repo->setAttendees(uuid(4), {"Zoe", "Anna "});

    // The list is sorted by count descending, then by name in byte order. Uppercase sorts before
    // lowercase, and "" comes before everything.
    EXPECT_EQ(repo->people(), (QList<PersonCount>{
                                  {"Bruno", 3},
                                  {"Anna", 2}, // listed twice on call 1, counted once
                                  {"", 1},     // ties in binary order: "Zoe" before "anna"
                                  {"Anna ", 1},
                                  {"Zoe", 1},
                                  {"anna", 1},
                              }));
    // Attendee names come back in byte order, with the duplicate "Anna" and the empty name both
    // kept.
    EXPECT_EQ(repo->attendees(uuid(1)), (QStringList{"", "Anna", "Anna", "Bruno"}));
    // Lookup by person is exact and case-sensitive. "anna" finds only call 3, "Anna " with its
    // trailing space is not "Anna", and a prefix like "Ann" finds nothing.
    EXPECT_EQ(numbers(repo->calls(QStringLiteral("Anna"))), (QList<int>{2, 1}));
    EXPECT_EQ(numbers(repo->calls(QStringLiteral("anna"))), QList<int>{3});
    EXPECT_TRUE(repo->calls(QStringLiteral("Ann")).isEmpty());

    // Replacing the list replaces the rows; an empty list removes them all.
    repo->setAttendees(uuid(1), {"Carla"});
    EXPECT_EQ(repo->attendees(uuid(1)), QStringList{"Carla"});
    repo->setAttendees(uuid(1), {});
    EXPECT_TRUE(repo->attendees(uuid(1)).isEmpty());
}

TEST_F(CallStoreTest, EnhancedNoteCreatesTheNoteOnceThenReplacesItsText) {
    addCall(1, "Note", day(1));
    // With no note yet, setEnhancedNote creates one with empty rough notes for this call.
    repo->setEnhancedNote(uuid(1), "## Prima versione");
    const auto first = repo->loadCall(uuid(1))->note;
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->rawBullets, "");
    EXPECT_EQ(first->enhanced, "## Prima versione");
    EXPECT_EQ(first->callID, uuid(1));

    repo->setEnhancedNote(uuid(1), "## Seconda versione");
    // A second write keeps the note's id and rough notes and replaces only the enhanced text.
    EXPECT_EQ(repo->loadCall(uuid(1))->note, first->withEnhanced("## Seconda versione"));

    // A note written by the session keeps its rough notes when the enhanced text changes.
    addCall(2, "Con appunti", day(2));
    repo->upsertNote(Note{uuid(201), uuid(2), "- appunti", std::nullopt});
    repo->setEnhancedNote(uuid(2), "");
    // An empty enhanced text is stored as "" and not as nullopt.
    EXPECT_EQ(repo->loadCall(uuid(2))->note, (Note{uuid(201), uuid(2), "- appunti", QString("")}));
}

TEST_F(CallStoreTest, TheLiveNoteWriteLeavesDeletedAndMissingCallsAlone) {
    addCall(1, "Viva", day(1));
    repo->upsertNote(Note{uuid(101), uuid(1), "- appunti", std::nullopt});
    addCall(2, "Eliminata", day(2));
    repo->deleteCall(uuid(2));

    clock.advanceMs(1000);
    // Returns true for a live call and stamps it the same way setEnhancedNote does.
    EXPECT_TRUE(repo->setEnhancedNoteIfLive(uuid(1), "## Note"));
    EXPECT_EQ(repo->loadCall(uuid(1))->note, (Note{uuid(101), uuid(1), "- appunti", QString("## Note")}));
    EXPECT_EQ(updatedAt(*repo, 1), databaseDateText(clock.now()))
        << "the call is touched as by setEnhancedNote";

    const QString before = snapshot(*repo);
    clock.advanceMs(1000);
    // A tombstone and an id never created both return false and write nothing, and no note row is
    // created.
    EXPECT_FALSE(repo->setEnhancedNoteIfLive(uuid(2), "## Resuscitata"));
    EXPECT_FALSE(repo->setEnhancedNoteIfLive(uuid(3), "## Mai esistita"));
    EXPECT_EQ(snapshot(*repo), before) << "no note row, no touch of the tombstone";
}

TEST_F(CallStoreTest, TheConditionalNoteWriteStoresOnlyOverTheNotesShown) {
    using Result = CallRepository::NoteWriteResult;
    struct Row {
        const char* name;
        std::optional<Note> note; // of call 1
        QString expected;
        Result result;
        std::optional<QString> enhancedAfter; // nothing: no note row
    };
    // expected is the text the user was shown: the enhanced text if present, otherwise the rough
    // notes, otherwise "" when there is no note. For example, "empty enhanced hides the rough
    // notes" shows "", so expecting "- [ ] a" gives changed.
    const Row rows[] = {
        {"enhanced as shown", Note{uuid(101), uuid(1), "- grezze", QString("- [ ] a")}, "- [ ] a",
         Result::written, QString("- [x] a")},
        {"enhanced changed meanwhile", Note{uuid(101), uuid(1), "- grezze", QString("- [ ] a\n- [ ] b")},
         "- [ ] a", Result::changed, QString("- [ ] a\n- [ ] b")},
        {"rough notes shown", Note{uuid(101), uuid(1), "- [ ] a", std::nullopt}, "- [ ] a", Result::written,
         QString("- [x] a")},
        {"empty enhanced hides the rough notes", Note{uuid(101), uuid(1), "- [ ] a", QString("")}, "- [ ] a",
         Result::changed, QString("")},
        {"no note, nothing shown", std::nullopt, "", Result::written, QString("- [x] a")},
        {"no note, text expected", std::nullopt, "- [ ] a", Result::changed, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replacing repo destroys the previous store, so each row starts with a clean database.
        repo = CallRepository::inMemory(clock.clock());
        addCall(1, "Viva", day(1));
        if (row.note)
            repo->upsertNote(*row.note);
        const QString before = snapshot(*repo);
        clock.advanceMs(1000);
        EXPECT_EQ(repo->setEnhancedNoteIfUnchanged(uuid(1), row.expected, "- [x] a"), row.result);
        const std::optional<Note> note = repo->loadCall(uuid(1))->note;
        EXPECT_EQ(note ? note->enhanced : std::nullopt, row.enhancedAfter);
        if (row.result == Result::written) {
            // A successful write keeps the existing rough notes, or leaves them empty when it had
            // to create the note.
            EXPECT_EQ(note->rawBullets, row.note ? row.note->rawBullets : QString());
            EXPECT_EQ(updatedAt(*repo, 1), databaseDateText(clock.now()));
        } else {
            EXPECT_EQ(snapshot(*repo), before) << "nothing written, nothing touched";
        }
    }

    // repo here is the last row's store. A tombstone and a missing id both report notLive and
    // write nothing.
    addCall(2, "Eliminata", day(2));
    repo->deleteCall(uuid(2));
    const QString before = snapshot(*repo);
    EXPECT_EQ(repo->setEnhancedNoteIfUnchanged(uuid(2), "", "## Resuscitata"), Result::notLive);
    EXPECT_EQ(repo->setEnhancedNoteIfUnchanged(uuid(3), "", "## Mai esistita"), Result::notLive);
    EXPECT_EQ(snapshot(*repo), before);
}

TEST_F(CallStoreTest, FoldersAndTemplates) {
    const Folder zeta = repo->createFolder("Zeta");
    const Folder alpha = repo->createFolder("alpha");
    const Folder beta = repo->createFolder("Beta");
    // Folders sort by byte order of name, so lowercase "alpha" comes after "Zeta" until it is
    // renamed "Alpha".
    EXPECT_EQ(repo->folders(), (QList<Folder>{beta, zeta, alpha})); // binary order
    repo->renameFolder(alpha.id, "Alpha");
    EXPECT_EQ(repo->folders(), (QList<Folder>{Folder{alpha.id, "Alpha"}, beta, zeta}));

    const NoteTemplate first = repo->createTemplate("Retro", "Punti: cosa è andato bene.");
    // Template ids are uppercase text that parses as a UUID.
    EXPECT_EQ(first.id, first.id.toUpper());
    EXPECT_TRUE(parseUuid(first.id).has_value());
    EXPECT_FALSE(first.isBuiltIn);
    clock.set(utc(2026, 1, 1)); // an older creation time lists first
    const NoteTemplate older = repo->createTemplate("Kickoff", "");
    const NoteTemplate sameTime = repo->createTemplate("Demo", "Mostra");
    // older and sameTime share a creation time and keep insertion order, which is not name order
    // since "Demo" sorts before "Kickoff". Both precede first, which was created at the fixture's
    // later time.
    EXPECT_EQ(repo->customTemplates(), (QList<NoteTemplate>{older, sameTime, first}));

    repo->updateTemplate(first.id, "Retrospettiva", "Nuovo");
    repo->deleteTemplate(older.id);
    EXPECT_EQ(repo->customTemplates(),
              (QList<NoteTemplate>{sameTime, NoteTemplate{first.id, "Retrospettiva", "Nuovo", false}}));
}

} // namespace
