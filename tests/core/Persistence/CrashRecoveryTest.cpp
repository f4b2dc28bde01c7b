// What the store does for calls that never reached a clean stop: closing calls left without an
// end, restoring a call kept in a recovery file, and a call deleted while it was recorded.
#include "StoreTestSupport.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Persistence/SyncPayload.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

using namespace nolari;
using namespace nolari::test;

namespace {

class CrashRecoveryTest : public ::testing::Test {
protected:
    CrashRecoveryTest() : repo(CallRepository::inMemory(clock.clock())) {}

    FixedClock clock;
    std::unique_ptr<CallRepository> repo;
};

TEST_F(CrashRecoveryTest, CallsLeftWithoutAnEndAreClosedAtTheirLastSegment) {
    const QDateTime start = utc(2026, 3, 1, 9);
    repo->createCall(makeCall(1, "Con segmenti", start));
    repo->appendSegment(makeSegment(11, uuid(1), "dopo", 65000));
    repo->appendSegment(makeSegment(12, uuid(1), "prima", 1200));
    repo->upsertNote(Note{uuid(13), uuid(1), "- appunti", std::nullopt});
    repo->createCall(makeCall(2, "Senza segmenti", start.addDays(1)));
    repo->createCall(makeCall(3, "Finita", start, start.addSecs(60)));
    repo->createCall(makeCall(4, "Cancellata", start));
    repo->deleteCall(uuid(4));
    const QString endedBefore =
        scalar(*repo, "SELECT updatedAt || endedAt FROM call WHERE id = ?", {uuidText(uuid(3))});
    const QString tombstoneBefore =
        scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(4))});

    clock.set(utc(2026, 3, 5, 8));
    QList<QUuid> closed = repo->closeUnendedCalls();
    std::sort(closed.begin(), closed.end(),
              [](const QUuid& a, const QUuid& b) { return a.toString() < b.toString(); });
    EXPECT_EQ(closed, (QList<QUuid>{uuid(1), uuid(2)}));

    const auto first = repo->loadCall(uuid(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->call.endedAt, start.addMSecs(65000));
    EXPECT_EQ(first->segments.size(), 2);
    ASSERT_TRUE(first->note);
    EXPECT_EQ(first->note->rawBullets, QStringLiteral("- appunti"));
    EXPECT_EQ(repo->loadCall(uuid(2))->call.endedAt, start.addDays(1));
    // Closing is a change the sync carries.
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(1))}),
              "2026-03-05 08:00:00.000");
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt || endedAt FROM call WHERE id = ?", {uuidText(uuid(3))}),
              endedBefore);
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(uuid(4))}), tombstoneBefore);
    EXPECT_EQ(scalar(*repo, "SELECT endedAt FROM call WHERE id = ?", {uuidText(uuid(4))}), "NULL");
    EXPECT_TRUE(repo->closeUnendedCalls().isEmpty());
}

TEST_F(CrashRecoveryTest, ARecoveredCallIsStoredWholeWhetherItsRowExistsOrNot) {
    const QDateTime start = utc(2026, 3, 1, 9);
    const auto payloadFor = [&](int n) {
        const QUuid id = uuid(n);
        return SyncPayload{makeCall(n, "Recuperata", start, start.addSecs(600)),
                           Note{uuid(n * 10 + 1), id, "- appunti", std::nullopt},
                           {makeSegment(n * 10 + 2, id, "uno", 0), makeSegment(n * 10 + 3, id, "due", 900)}};
    };
    struct Case {
        const char* name;
        int n;
        std::function<void()> before;
    };
    const Folder folder = repo->createFolder(QStringLiteral("Lavoro"));
    const Case cases[] = {
        {"no row", 1, [] {}},
        {"row written at the start, segments stored while recording, filed", 2,
         [&] {
             repo->createCall(makeCall(2, "Recuperata", start));
             repo->appendSegment(makeSegment(22, uuid(2), "uno", 0));
             repo->setCallFolder(uuid(2), folder.id);
         }},
        {"deleted while recording", 3,
         [&] {
             repo->createCall(makeCall(3, "Recuperata", start));
             repo->deleteCall(uuid(3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const SyncPayload payload = payloadFor(c.n);
        repo->restoreRecovered(payload);
        const auto loaded = repo->loadCall(uuid(c.n));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->call, payload.call);
        EXPECT_EQ(loaded->note, payload.note);
        EXPECT_EQ(loaded->segments, payload.segments);
    }
    EXPECT_EQ(repo->folderID(uuid(2)), folder.id) << "the folder is kept";
    EXPECT_EQ(repo->allCalls().size(), 3);
}

TEST_F(CrashRecoveryTest, FinalizeBringsBackACallDeletedWhileItWasRecorded) {
    const QDateTime start = utc(2026, 3, 1, 9);
    repo->createCall(makeCall(1, "In corso", start));
    repo->appendSegment(makeSegment(11, uuid(1), "uno", 0));
    repo->deleteCall(uuid(1));
    repo->appendSegment(makeSegment(12, uuid(1), "due", 500));
    repo->finalize(makeCall(1, "In corso", start, start.addSecs(60)),
                   Note{uuid(13), uuid(1), "- a", std::nullopt},
                   {makeSegment(11, uuid(1), "uno", 0), makeSegment(12, uuid(1), "due", 500)});
    const auto loaded = repo->loadCall(uuid(1));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->segments.size(), 2);
    EXPECT_TRUE(loaded->note);
    EXPECT_EQ(repo->allCalls().size(), 1);
}

// A correction of a stored call's notes kept in the recovery folder when the process ended under a
// lock: the next start stores it only over the notes it was made over, never over notes changed
// since nor into a deleted call, and a file read again after it was stored writes nothing. It is
// no call recovered, and never set aside as damaged.
TEST(RecoveryFileImport, ACorrectionOfNotesIsStoredOnlyOverTheNotesItWasMadeOver) {
    const QDateTime start = utc(2026, 3, 1, 9);
    const QUuid id = uuid(1);
    const Call call = makeCall(1, "Budget", start, start.addSecs(1800));
    const QString shown = QStringLiteral("## Budget");
    const QString corrected = QStringLiteral("## Budget\n- [ ] richiamare Marco lunedì");
    const QString synced = QStringLiteral("## Budget\n- scritto su un altro computer");
    const struct {
        const char* name;
        std::function<void(CallRepository&)> laterWork;
        bool live;
        QString enhanced;
    } cases[] = {
        {"nothing done since", [](CallRepository&) {}, true, corrected},
        {"notes changed since", [&](CallRepository& repo) { repo.setEnhancedNote(id, synced); }, true,
         synced},
        {"stored already", [&](CallRepository& repo) { repo.setEnhancedNote(id, corrected); }, true,
         corrected},
        {"deleted since", [&](CallRepository& repo) { repo.deleteCall(id); }, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        FixedClock clock(start);
        const auto repo = CallRepository::inMemory(clock.clock());
        repo->createCall(call);
        repo->setEnhancedNote(id, shown);
        const Note stored = *repo->loadCall(id)->note;
        ASSERT_EQ(RecoveryFolder::writeNotesEdit(
                      folder.path(), SyncPayload{call, Note{stored.id, id, stored.rawBullets, corrected}, {}},
                      shown),
                  std::nullopt);
        c.laterWork(*repo);

        const RecoveryFolder::Result result = RecoveryFolder::import(*repo, folder.path());
        EXPECT_EQ(result.recovered, 0);
        EXPECT_TRUE(result.damaged.isEmpty());
        const auto loaded = repo->loadCall(id);
        EXPECT_EQ(loaded.has_value(), c.live);
        if (c.live) {
            ASSERT_TRUE(loaded->note);
            EXPECT_EQ(loaded->note->enhanced, c.enhanced);
        }
        EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty())
            << "the file is read again at every start";
    }
}

// A template's form kept in the recovery folder when the process ended under a lock: the next start
// stores it trimmed, as the template operations do. A new template is added unless the library
// holds one of that name and instructions already; a change is stored only over the name and
// instructions it was made over, never over a template changed or deleted since. It is no call
// recovered; a form without a name is set aside.
TEST(RecoveryFileImport, ATemplateFormIsStoredOnceAndAChangeOnlyOverWhatItWasMadeOver) {
    using Templates = QList<std::pair<QString, QString>>;
    const std::pair<QString, QString> retro{QStringLiteral("Retrospettiva"),
                                            QStringLiteral("Struttura in: obiettivi")};
    const std::pair<QString, QString> sales{QStringLiteral("Vendite"),
                                            QStringLiteral("Elenca le obiezioni.")};
    const std::pair<QString, QString> changed{QStringLiteral("Retro"),
                                              QStringLiteral("Struttura in: obiettivi, azioni")};
    const std::pair<QString, QString> later{QStringLiteral("Retro corta"), QString()};
    const RecoveryFolder::TemplateForm added{std::nullopt, QStringLiteral(" Vendite\n"),
                                             QStringLiteral("Elenca le obiezioni. "), QString(), QString()};
    const struct {
        const char* name;
        bool change;
        std::function<void(CallRepository&, const QString& id)> laterWork;
        Templates expected;
        bool damaged;
    } cases[] = {
        {"a new template", false, [](CallRepository&, const QString&) {}, {retro, sales}, false},
        {"a new template stored already",
         false,
         [&](CallRepository& repo, const QString&) { repo.createTemplate(sales.first, sales.second); },
         {retro, sales},
         false},
        {"a change, nothing done since", true, [](CallRepository&, const QString&) {}, {changed}, false},
        {"a change, the template changed since",
         true,
         [&](CallRepository& repo, const QString& id) { repo.updateTemplate(id, later.first, later.second); },
         {later},
         false},
        {"a change, the template deleted since",
         true,
         [](CallRepository& repo, const QString& id) { repo.deleteTemplate(id); },
         {},
         false},
        {"a form without a name", false, [](CallRepository&, const QString&) {}, {retro}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        FixedClock clock(utc(2026, 3, 1, 9));
        const auto repo = CallRepository::inMemory(clock.clock());
        const QString id = repo->createTemplate(retro.first, retro.second).id;
        RecoveryFolder::TemplateForm form = added;
        if (c.change)
            form = {id, changed.first + QStringLiteral("  "), changed.second, retro.first, retro.second};
        if (c.damaged)
            form.name = QStringLiteral(" \n");
        ASSERT_EQ(RecoveryFolder::writeTemplateForm(folder.path(), form), std::nullopt);
        c.laterWork(*repo, id);

        const RecoveryFolder::Result result = RecoveryFolder::import(*repo, folder.path());
        EXPECT_EQ(result.recovered, 0);
        EXPECT_EQ(result.damaged.size(), c.damaged ? 1 : 0);
        Templates stored;
        for (const NoteTemplate& t : repo->customTemplates())
            stored.append({t.name, t.addendum});
        EXPECT_EQ(stored, c.expected);
        EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty())
            << "the file is read again at every start";
    }
}

} // namespace

// A recovery file holds a call as it was when its save failed at the stop; the library may have
// got more since (the call renamed, its notes written, the call deleted, a later save). The file
// adds only what the library lacks and never puts back an older title, note or a deleted call;
// once nothing is missing it writes nothing, however often it is read again.
TEST(RecoveryFileImport, AddsOnlyWhatTheLibraryLacks) {
    const QDateTime start = utc(2026, 3, 1, 9);
    const QDateTime stop = start.addSecs(1800);
    const QDateTime later = start.addSecs(3600);
    const QDateTime importedAt = start.addSecs(7200);
    const QUuid id = uuid(1);
    const Note rough{uuid(2), id, QStringLiteral("- budget"), std::nullopt};
    const TranscriptSegment first = makeSegment(3, id, QStringLiteral("Partiamo dal budget."), 0);
    const TranscriptSegment second = makeSegment(4, id, QStringLiteral("Richiamo Marco lunedì."), 65000);
    // What the file holds: the call ended at the stop, the whole rough notes and transcript.
    const SyncPayload file{makeCall(1, "Call del 1 mar", start, stop),
                           Note{rough.id, id, QStringLiteral("- budget\n- richiamare Marco"), std::nullopt},
                           {first, second}};

    struct Expected {
        bool live;
        QString title;
        QString rawBullets;
        std::optional<QString> enhanced;
        qsizetype segments;
        CallRepository::RecoveryOutcome outcome;
        bool stamped; // the update time moves to the import's moment
    };
    struct Case {
        const char* name;
        std::function<void(CallRepository&)> laterWork;
        Expected expected;
    };
    using Outcome = CallRepository::RecoveryOutcome;
    const Case cases[] = {
        {"nothing done since the stop",
         [](CallRepository&) {},
         {true, file.call.title, file.note->rawBullets, std::nullopt, 2, Outcome::completed, true}},
        {"renamed",
         [&](CallRepository& repo) { repo.renameCall(id, QStringLiteral("Budget Q2")); },
         {true, QStringLiteral("Budget Q2"), file.note->rawBullets, std::nullopt, 2, Outcome::completed,
          true}},
        {"notes written",
         [&](CallRepository& repo) { repo.setEnhancedNote(id, QStringLiteral("## Budget\n- [ ] Marco")); },
         {true, file.call.title, rough.rawBullets, QStringLiteral("## Budget\n- [ ] Marco"), 2,
          Outcome::completed, true}},
        {"deleted",
         [&](CallRepository& repo) { repo.deleteCall(id); },
         {false, file.call.title, QString(), std::nullopt, 0, Outcome::unchanged, false}},
        {"saved later after all",
         [&](CallRepository& repo) { repo.finalize(file.call, *file.note, file.segments); },
         {true, file.call.title, file.note->rawBullets, std::nullopt, 2, Outcome::unchanged, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock clock(start);
        const auto repo = CallRepository::inMemory(clock.clock());
        // What the recording stored before its save failed at the stop.
        repo->createCall(makeCall(1, "Call del 1 mar", start));
        repo->appendSegment(first);
        repo->upsertNote(rough);
        clock.set(later);
        c.laterWork(*repo);
        const QString before = scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(id)});

        clock.set(importedAt);
        EXPECT_EQ(repo->restoreRecovered(file), c.expected.outcome);
        const QString stamp = scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(id)});
        EXPECT_EQ(stamp, c.expected.stamped ? QStringLiteral("2026-03-01 11:00:00.000") : before);
        const auto check = [&] {
            const auto stored = repo->syncPayload(id);
            ASSERT_TRUE(stored);
            EXPECT_EQ(scalar(*repo, "SELECT deleted FROM call WHERE id = ?", {uuidText(id)}),
                      c.expected.live ? "0" : "1");
            EXPECT_EQ(stored->call.title, c.expected.title);
            if (c.expected.live) {
                EXPECT_EQ(stored->call.endedAt, stop);
                ASSERT_TRUE(stored->note);
                EXPECT_EQ(stored->note->id, rough.id);
                EXPECT_EQ(stored->note->rawBullets, c.expected.rawBullets);
                EXPECT_EQ(stored->note->enhanced, c.expected.enhanced);
            }
            EXPECT_EQ(stored->segments.size(), c.expected.segments);
        };
        check();

        // Read again (its move aside failed): nothing is written.
        clock.set(importedAt.addSecs(600));
        EXPECT_EQ(repo->restoreRecovered(file), Outcome::unchanged);
        EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call WHERE id = ?", {uuidText(id)}), stamp);
        check();
    }
}
