/*
 * Checks the schema the store's migrations build and how the store maps raw rows. masterDump and
 * columnsDump turn sqlite_master and table_info into text lines. Those lines are compared with the
 * golden lists for a fresh file, an in-memory database, an older file being upgraded and a
 * reopened file. Migrator tests add or break steps to show that each migration commits on its own
 * and that a failure undoes only itself. Foreign-key enforcement must be on again afterwards. The
 * RowMapping tests write values the store cannot map while enforcement is off, then check the
 * corrupt-row detail each read reports, plus lenient reads and UTC storage of local times.
 */
#include "StoreTestSupport.h"
#include "core/Persistence/NolariDatabase.h"
#include "core/Text/Text.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <stdexcept>

using namespace nolari;
using namespace nolari::test;

namespace {

// sqlite_master, one line per object: type|name|tbl_name|sql, ordered by type and name.
QStringList masterDump(DbQueue& queue) {
    // Sorting by type then name makes the list comparable line by line with goldenMaster.
    // storedText renders the NULL sql of automatic indexes as "NULL", matching the golden lines.
    return queue.read([](Db& db) {
        QStringList lines;
        db.forEachRow("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name", {},
                      [&](const SqlRow& row) {
                          lines.append(row.text(0) + u'|' + row.text(1) + u'|' + row.text(2) + u'|' +
                                       row.storedText(3));
                      });
        return lines;
    });
}

// PRAGMA table_info of every table: table|cid|name|type|notnull|dflt_value|pk.
QStringList columnsDump(DbQueue& queue) {
    // Only these seven tables are checked column by column. Virtual, shadow and bookkeeping tables
    // appear only in the master dump. Each table contributes one line per column with the six
    // table_info fields.
    return queue.read([](Db& db) {
        QStringList lines;
        for (const char* table :
             {"call", "note", "segment", "folder", "call_attendee", "note_template", "schema_migrations"}) {
            db.forEachRow(std::string("PRAGMA table_info(\"") + table + "\")", {}, [&](const SqlRow& row) {
                QStringList fields{QString::fromLatin1(table)};
                for (int i = 0; i < 6; ++i)
                    fields.append(row.storedText(i));
                lines.append(fields.join(u'|'));
            });
        }
        return lines;
    });
}

// Every automatic index comes from a TEXT primary key and has NULL sql. Each trigger is skipped
// when a search_index_gap row for its table holds the row's rowid in the range above watermark up
// to top. The call and note triggers write straight into their fts5 tables. The segment triggers
// instead queue the rowid in segment_fts_pending, and keep the old text on update and delete.
const QStringList
    goldenMaster{
        R"(index|call_attendee_on_callID|call_attendee|CREATE INDEX "call_attendee_on_callID" ON "call_attendee"("callID"))",
        R"(index|call_on_folderID|call|CREATE INDEX "call_on_folderID" ON "call"("folderID"))",
        R"(index|idx_call_updatedAt|call|CREATE INDEX "idx_call_updatedAt" ON "call"("updatedAt"))",
        R"(index|idx_note_callID_unique|note|CREATE UNIQUE INDEX "idx_note_callID_unique" ON "note"("callID"))",
        R"(index|note_on_callID|note|CREATE INDEX "note_on_callID" ON "note"("callID"))",
        R"(index|segment_on_callID|segment|CREATE INDEX "segment_on_callID" ON "segment"("callID"))",
        R"(index|sqlite_autoindex_call_1|call|NULL)",
        R"(index|sqlite_autoindex_call_attendee_1|call_attendee|NULL)",
        R"(index|sqlite_autoindex_folder_1|folder|NULL)",
        R"(index|sqlite_autoindex_note_1|note|NULL)",
        R"(index|sqlite_autoindex_note_template_1|note_template|NULL)",
        R"(index|sqlite_autoindex_recording_here_1|recording_here|NULL)",
        R"(index|sqlite_autoindex_schema_migrations_1|schema_migrations|NULL)",
        R"(index|sqlite_autoindex_search_index_gap_1|search_index_gap|NULL)",
        R"(index|sqlite_autoindex_segment_1|segment|NULL)",
        R"(table|call|call|CREATE TABLE "call" ("id" TEXT PRIMARY KEY, "title" TEXT NOT NULL, "startedAt" DATETIME NOT NULL, "endedAt" DATETIME, "folderID" TEXT REFERENCES "folder"("id") ON DELETE SET NULL, "updatedAt" DATETIME NOT NULL DEFAULT '2026-03-01 09:00:00.000', "deleted" BOOLEAN NOT NULL DEFAULT 0))",
        R"(table|call_attendee|call_attendee|CREATE TABLE "call_attendee" ("id" TEXT PRIMARY KEY, "callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, "name" TEXT NOT NULL))",
        R"(table|call_fts|call_fts|CREATE VIRTUAL TABLE call_fts USING fts5(title, content='call', content_rowid='rowid', tokenize='trigram case_sensitive 1', detail='none', columnsize=0))",
        R"(table|call_fts_config|call_fts_config|CREATE TABLE 'call_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID)",
        R"(table|call_fts_data|call_fts_data|CREATE TABLE 'call_fts_data'(id INTEGER PRIMARY KEY, block BLOB))",
        R"(table|call_fts_idx|call_fts_idx|CREATE TABLE 'call_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID)",
        R"(table|folder|folder|CREATE TABLE "folder" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, "createdAt" DATETIME NOT NULL))",
        R"(table|note|note|CREATE TABLE "note" ("id" TEXT PRIMARY KEY, "callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, "rawBullets" TEXT NOT NULL, "enhanced" TEXT))",
        R"(table|note_fts|note_fts|CREATE VIRTUAL TABLE note_fts USING fts5(rawBullets, enhanced, content='note', content_rowid='rowid', tokenize='trigram case_sensitive 1', detail='none', columnsize=0))",
        R"(table|note_fts_config|note_fts_config|CREATE TABLE 'note_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID)",
        R"(table|note_fts_data|note_fts_data|CREATE TABLE 'note_fts_data'(id INTEGER PRIMARY KEY, block BLOB))",
        R"(table|note_fts_idx|note_fts_idx|CREATE TABLE 'note_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID)",
        R"(table|note_template|note_template|CREATE TABLE "note_template" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, "addendum" TEXT NOT NULL, "createdAt" DATETIME NOT NULL))",
        R"(table|recording_here|recording_here|CREATE TABLE "recording_here" ("callID" TEXT PRIMARY KEY REFERENCES "call"("id") ON DELETE CASCADE))",
        R"(table|schema_migrations|schema_migrations|CREATE TABLE schema_migrations (identifier TEXT NOT NULL PRIMARY KEY))",
        R"(table|search_index_gap|search_index_gap|CREATE TABLE search_index_gap (tableName TEXT PRIMARY KEY, bottom INTEGER NOT NULL, watermark INTEGER NOT NULL, top INTEGER NOT NULL))",
        R"(table|segment|segment|CREATE TABLE "segment" ("id" TEXT PRIMARY KEY, "callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, "speaker" TEXT NOT NULL, "text" TEXT NOT NULL, "startMs" INTEGER NOT NULL, "isFinal" BOOLEAN NOT NULL))",
        R"(table|segment_fts|segment_fts|CREATE VIRTUAL TABLE segment_fts USING fts5(text, content='segment', content_rowid='rowid', tokenize='trigram case_sensitive 1', detail='none', columnsize=0))",
        R"(table|segment_fts_config|segment_fts_config|CREATE TABLE 'segment_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID)",
        R"(table|segment_fts_data|segment_fts_data|CREATE TABLE 'segment_fts_data'(id INTEGER PRIMARY KEY, block BLOB))",
        R"(table|segment_fts_idx|segment_fts_idx|CREATE TABLE 'segment_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID)",
        R"(table|segment_fts_pending|segment_fts_pending|CREATE TABLE segment_fts_pending (segment INTEGER PRIMARY KEY, indexedText TEXT))",
        R"(trigger|call_fts_delete|call|CREATE TRIGGER call_fts_delete AFTER DELETE ON call WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'call' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); END)",
        R"(trigger|call_fts_insert|call|CREATE TRIGGER call_fts_insert AFTER INSERT ON call WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'call' AND new.rowid > watermark AND new.rowid <= top) BEGIN INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END)",
        R"(trigger|call_fts_update|call|CREATE TRIGGER call_fts_update AFTER UPDATE OF title ON call WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'call' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END)",
        R"(trigger|note_fts_delete|note|CREATE TRIGGER note_fts_delete AFTER DELETE ON note WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'note' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); END)",
        R"(trigger|note_fts_insert|note|CREATE TRIGGER note_fts_insert AFTER INSERT ON note WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'note' AND new.rowid > watermark AND new.rowid <= top) BEGIN INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, new.rawBullets, new.enhanced); END)",
        R"(trigger|note_fts_update|note|CREATE TRIGGER note_fts_update AFTER UPDATE OF rawBullets, enhanced ON note WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'note' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, new.rawBullets, new.enhanced); END)",
        R"(trigger|segment_fts_delete|segment|CREATE TRIGGER segment_fts_delete AFTER DELETE ON segment WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'segment' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (old.rowid, old.text); END)",
        R"(trigger|segment_fts_insert|segment|CREATE TRIGGER segment_fts_insert AFTER INSERT ON segment WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'segment' AND new.rowid > watermark AND new.rowid <= top) BEGIN INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (new.rowid, NULL); END)",
        R"(trigger|segment_fts_update|segment|CREATE TRIGGER segment_fts_update AFTER UPDATE OF text ON segment WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = 'segment' AND old.rowid > watermark AND old.rowid <= top) BEGIN INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (old.rowid, old.text); END)",
    };

// The TEXT primary keys show notnull 0 because a non-integer primary key does not imply NOT NULL
// in SQLite. This is why a corrupt-row case can insert a NULL call id.
const QStringList goldenColumns{
    "call|0|id|TEXT|0|NULL|1",
    "call|1|title|TEXT|1|NULL|0",
    "call|2|startedAt|DATETIME|1|NULL|0",
    "call|3|endedAt|DATETIME|0|NULL|0",
    "call|4|folderID|TEXT|0|NULL|0",
    "call|5|updatedAt|DATETIME|1|'2026-03-01 09:00:00.000'|0",
    "call|6|deleted|BOOLEAN|1|0|0",
    "note|0|id|TEXT|0|NULL|1",
    "note|1|callID|TEXT|1|NULL|0",
    "note|2|rawBullets|TEXT|1|NULL|0",
    "note|3|enhanced|TEXT|0|NULL|0",
    "segment|0|id|TEXT|0|NULL|1",
    "segment|1|callID|TEXT|1|NULL|0",
    "segment|2|speaker|TEXT|1|NULL|0",
    "segment|3|text|TEXT|1|NULL|0",
    "segment|4|startMs|INTEGER|1|NULL|0",
    "segment|5|isFinal|BOOLEAN|1|NULL|0",
    "folder|0|id|TEXT|0|NULL|1",
    "folder|1|name|TEXT|1|NULL|0",
    "folder|2|createdAt|DATETIME|1|NULL|0",
    "call_attendee|0|id|TEXT|0|NULL|1",
    "call_attendee|1|callID|TEXT|1|NULL|0",
    "call_attendee|2|name|TEXT|1|NULL|0",
    "note_template|0|id|TEXT|0|NULL|1",
    "note_template|1|name|TEXT|1|NULL|0",
    "note_template|2|addendum|TEXT|1|NULL|0",
    "note_template|3|createdAt|DATETIME|1|NULL|0",
    "schema_migrations|0|identifier|TEXT|1|NULL|1",
};

// v8 sits between v5 and v6, so appliedIdentifiers does not return names in sorted order, and
// every assertion expects exactly this sequence.
const QStringList allMigrations{"v1", "v2", "v3", "v4", "v5", "v8", "v6", "v7"};

// Each test gets its own temporary directory, removed with the fixture. The settable fixed clock
// is read by the migrations and the repository.
class SchemaTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("nolari.sqlite")); }

    QTemporaryDir dir;
    FixedClock clock; // 2026-03-01 09:00:00.000
};

// The file must hold exactly the golden objects and columns, list every migration and have foreign
// keys on. The in-memory database must produce the same master dump.
TEST_F(SchemaTest, FreshFileHasExactlyTheSchema) {
    ASSERT_TRUE(dir.isValid());
    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_EQ(masterDump(repo->dbQueue()), goldenMaster);
    EXPECT_EQ(columnsDump(repo->dbQueue()), goldenColumns);
    EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()), allMigrations);
    EXPECT_EQ(scalar(*repo, "PRAGMA foreign_keys"), "1");
    // The in-memory database is built by the same migrations.
    auto memory = CallRepository::inMemory(clock.clock());
    EXPECT_EQ(masterDump(memory->dbQueue()), goldenMaster);
}

// The file is migrated only up to "v3" under an earlier clock, and a call row is inserted without
// updatedAt, which does not exist yet. Reopening must apply only the remaining migrations, since
// rerunning the early ones would fail.
TEST_F(SchemaTest, OlderFileIsUpgradedByTheLaterMigrationsOnly) {
    ASSERT_TRUE(dir.isValid());
    {
        auto queue = DbQueue::open(path());
        NolariDatabase::migrator(FixedClock(utc(2025, 1, 1)).clock()).migrate(*queue, QStringLiteral("v3"));
        EXPECT_EQ(Migrator::appliedIdentifiers(*queue), (QStringList{"v1", "v2", "v3"}));
        queue->write([](Db& db) {
            db.execute(
                "INSERT INTO call (id, title, startedAt, endedAt) VALUES (?, ?, ?, ?)",
                {uuidText(uuid(1)), QStringLiteral("Vecchia call"), utc(2025, 6, 1, 10), std::nullopt});
        });
    }

    // The clock is reset to the fixture's moment before the upgrade. The updatedAt default is
    // fixed as a literal when its migration runs, so this keeps the master dump equal to
    // goldenMaster.
    clock.set(utc(2026, 3, 1, 9, 0, 0, 0));
    // Running "v1" to "v3" again would fail on the existing tables.
    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()), allMigrations);
    EXPECT_EQ(masterDump(repo->dbQueue()), goldenMaster);
    EXPECT_EQ(columnsDump(repo->dbQueue()), goldenColumns);
    // The existing row is backfilled with the clock's moment at upgrade time and with deleted 0.
    EXPECT_EQ(scalar(*repo, "SELECT updatedAt FROM call"), "2026-03-01 09:00:00.000");
    EXPECT_EQ(scalar(*repo, "SELECT deleted FROM call"), "0");
    // The upgraded row maps back to the same Call value a freshly created one would give.
    EXPECT_EQ(repo->allCalls(), (QList<Call>{makeCall(1, "Vecchia call", utc(2025, 6, 1, 10))}));
}

TEST_F(SchemaTest, ReopeningAnUpToDateFileChangesNothing) {
    ASSERT_TRUE(dir.isValid());
    QString schemaVersion;
    {
        auto repo = CallRepository::onDisk(path(), clock.clock());
        repo->createCall(makeCall(1, "Uno", utc(2026, 2, 1)));
        schemaVersion = scalar(*repo, "PRAGMA schema_version");
    }
    clock.set(utc(2027, 1, 1));
    auto repo = CallRepository::onDisk(path(), clock.clock());
    EXPECT_EQ(scalar(*repo, "PRAGMA schema_version"), schemaVersion);
    EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()), allMigrations);
    EXPECT_EQ(masterDump(repo->dbQueue()), goldenMaster); // the "v4" default is still the first moment
    EXPECT_EQ(repo->allCalls().size(), 1);
}

// Each case appends a "broken" step after the regular chain. One case throws after creating a
// table. The other leaves an orphan note that only the foreign-key check before commit reports.
// Each case uses its own file, migrated by the real chain to "v2" first.
TEST_F(SchemaTest, FailedMigrationKeepsEarlierOnesAndEnforcementOn) {
    struct Case {
        const char* name;
        Migrator::Step step;
    };
    const Case cases[] = {
        {"step throws",
         [](Db& db) {
             db.executeScript("CREATE TABLE scratch (x)");
             db.executeScript("INSERT INTO no_such_table VALUES (1)");
         }},
        // With enforcement off the insert itself passes; only the check before commit sees it.
        {"foreign key violation",
         [](Db& db) {
             db.executeScript("CREATE TABLE scratch (x)");
             db.execute("INSERT INTO note (id, callID, rawBullets) VALUES (?, ?, ?)",
                        {QStringLiteral("N"), QStringLiteral("missing call"), QString()});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        ASSERT_TRUE(caseDir.isValid());
        const QString file = caseDir.filePath(QStringLiteral("nolari.sqlite"));
        {
            // Two migrators are built: the regular chain, and the same chain with one extra step
            // registered at its end.
            const Migrator real = NolariDatabase::migrator(clock.clock());
            auto queue = DbQueue::open(file);
            real.migrate(*queue, QStringLiteral("v2"));

            Migrator broken = NolariDatabase::migrator(clock.clock());
            broken.registerMigration(QStringLiteral("broken"), c.step);
            // "v3" to "v7" (and "v8") run first and are committed; the broken one is rolled back.
            EXPECT_ANY_THROW(broken.migrate(*queue));
            // "broken" is absent from the identifiers, so its record was rolled back with its
            // work, while every regular migration stayed committed.
            EXPECT_EQ(Migrator::appliedIdentifiers(*queue), allMigrations);
            EXPECT_EQ(scalar(*queue, "PRAGMA foreign_keys"), "1");
            EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM sqlite_master WHERE name = 'scratch'"), "0");
            EXPECT_EQ(scalar(*queue, "SELECT count(*) FROM note"), "0");
            // Enforcement really is back: an orphan note is refused.
            EXPECT_ANY_THROW(queue->write([](Db& db) {
                db.execute("INSERT INTO note (id, callID, rawBullets) VALUES ('N', 'missing', '')");
            }));
        }
        // The next opening resumes: the regular chain has nothing left to do.
        auto repo = CallRepository::onDisk(file, clock.clock());
        EXPECT_EQ(Migrator::appliedIdentifiers(repo->dbQueue()), allMigrations);
    }
}

// Step a commits. Step b creates its table and then throws, so both its table and its record are
// rolled back. Step c never runs. Enforcement is still on after the failed run.
TEST_F(SchemaTest, FailingMigrationInTheMiddleStopsTheRun) {
    ASSERT_TRUE(dir.isValid());
    Migrator migrator;
    migrator.registerMigration("a", [](Db& db) { db.executeScript("CREATE TABLE a (x)"); });
    migrator.registerMigration("b", [](Db& db) {
        db.executeScript("CREATE TABLE b (x)");
        throw std::runtime_error("b fails");
    });
    migrator.registerMigration("c", [](Db& db) { db.executeScript("CREATE TABLE c (x)"); });
    auto queue = DbQueue::open(path());
    EXPECT_THROW(migrator.migrate(*queue), std::runtime_error);
    EXPECT_EQ(Migrator::appliedIdentifiers(*queue), QStringList{"a"});
    EXPECT_EQ(scalar(*queue, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('a', 'b', 'c')"),
              "a");
    EXPECT_EQ(scalar(*queue, "PRAGMA foreign_keys"), "1");
}

// A file of 4096 'x' bytes has no valid database header, so opening throws. A path inside missing
// folders also throws.
TEST_F(SchemaTest, OpeningSomethingThatIsNotADatabaseFails) {
    ASSERT_TRUE(dir.isValid());
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_ANY_THROW(CallRepository::onDisk(path()));
    EXPECT_ANY_THROW(CallRepository::onDisk(dir.filePath(QStringLiteral("missing/folder/nolari.sqlite"))));
}

// Deleting the call row must empty note, segment and call_attendee through their ON DELETE CASCADE
// clauses. The folder, which only sets folderID to NULL, must survive unchanged.
TEST(ForeignKeys, RemovingACallRowRemovesItsChildren) {
    // The store never removes call rows, but the schema must clean up after anyone who does.
    FixedClock clock;
    auto repo = CallRepository::inMemory(clock.clock());
    const Folder folder = seedFiledCall(*repo, 1, "Uno", {"Anna"});
    repo->dbQueue().write([](Db& db) { db.execute("DELETE FROM call WHERE id = ?", {uuidText(uuid(1))}); });
    for (const char* table : {"note", "segment", "call_attendee"})
        EXPECT_EQ(scalar(*repo, std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_EQ(repo->folders(), QList<Folder>{folder});
}

// Rows written by hand (enforcement off) that the store cannot map back.
TEST(RowMapping, UnreadableValuesRaiseCorruptRow) {
    const QString callA = uuidText(uuid(1));
    struct Case {
        const char* sql;
        std::function<void(CallRepository&)> read;
        QString expected;
    };
    const std::function<void(CallRepository&)> allCalls = [](CallRepository& r) { r.allCalls(); };
    const std::function<void(CallRepository&)> loadA = [](CallRepository& r) { r.loadCall(uuid(1)); };
    const Case cases[] = {
        {"INSERT INTO call (id, title, startedAt) VALUES ('abc', 't', '2026-01-01 10:00:00.000')", allCalls,
         "call.id: abc"},
        {"INSERT INTO call (id, title, startedAt) VALUES (NULL, 't', '2026-01-01 10:00:00.000')", allCalls,
         "call.id: NULL"},
        {"INSERT INTO call (id, title, startedAt) VALUES ('00000000-0000-4000-8000-000000000001', 't', "
         "'ieri')",
         allCalls, "call.startedAt: ieri"},
        {"INSERT INTO call (id, title, startedAt, endedAt) VALUES ('00000000-0000-4000-8000-000000000001', "
         "'t', '2026-01-01 10:00:00.000', 42)",
         allCalls, "call.endedAt: 42"},
        {"INSERT INTO note (id, callID, rawBullets) VALUES ('n1', '00000000-0000-4000-8000-000000000001', "
         "'')",
         loadA, "note.id: n1"},
        {"INSERT INTO segment VALUES ('s1', '00000000-0000-4000-8000-000000000001', 'me', 'x', 0, 1)", loadA,
         "segment.id: s1"},
        {"INSERT INTO segment VALUES ('00000000-0000-4000-8000-000000000009', "
         "'00000000-0000-4000-8000-000000000001', 'Me', 'x', 0, 1)",
         loadA, "speaker: Me"},
        {"INSERT INTO segment VALUES ('00000000-0000-4000-8000-000000000009', "
         "'00000000-0000-4000-8000-000000000001', 'me', 'x', 'abc', 1)",
         loadA, "segment.startMs: abc"},
        {"INSERT INTO segment VALUES ('00000000-0000-4000-8000-000000000009', "
         "'00000000-0000-4000-8000-000000000001', 'me', 'x', 1.5, 1)",
         loadA, "segment.startMs: 1.5"},
        {"INSERT INTO folder VALUES ('f', 'Lavoro', '2026-01-01 10:00:00.000')",
         [](CallRepository& r) { r.folders(); }, "folder.id: f"},
        {"UPDATE call SET folderID = 'altrove' WHERE id = '00000000-0000-4000-8000-000000000002'",
         [](CallRepository& r) { r.folderID(uuid(2)); }, "call.folderID: altrove"},
        {"INSERT INTO call (id, title, startedAt) VALUES ('abc', 't', '2026-01-01 10:00:00.000')",
         [](CallRepository& r) { r.callsForSync(); }, "call.id"},
        {"UPDATE call SET updatedAt = 'presto' WHERE id = '00000000-0000-4000-8000-000000000002'",
         [](CallRepository& r) { r.callsForSync(); }, "call.updatedAt"},
        {"UPDATE call SET deleted = 'forse' WHERE id = '00000000-0000-4000-8000-000000000002'",
         [](CallRepository& r) { r.callsForSync(); }, "call.deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        auto repo = CallRepository::inMemory();
        // Call 1 exists for the child rows; call 2 is a healthy neighbour.
        repo->createCall(makeCall(2, "Sana", utc(2026, 1, 2)));
        repo->dbQueue().withoutTransaction([&](Db& db) {
            db.executeScript("PRAGMA foreign_keys = OFF");
            // Cases that insert a call row write their own; the bad-date cases reuse call 1's id,
            // so adding call 1 first would clash on the primary key.
            if (!QString::fromLatin1(c.sql).startsWith("INSERT INTO call "))
                db.execute("INSERT INTO call (id, title, startedAt, updatedAt) VALUES (?, 't', ?, ?)",
                           {callA, utc(2026, 1, 1), utc(2026, 1, 1)});
            db.executeScript(c.sql);
            db.executeScript("PRAGMA foreign_keys = ON");
        });
        EXPECT_EQ(corruptRowText([&] { c.read(*repo); }), c.expected);
    }
}

// A corrupt row has no description, so it shows the generic text. Equality compares the detail, so
// a different detail makes a different error.
TEST(RowMapping, CorruptRowHasNoDescription) {
    const auto error = CallRepositoryError::corruptRow(QStringLiteral("call.id: abc"));
    EXPECT_FALSE(error.description().has_value());
    EXPECT_EQ(errorText(error), text::genericErrorText());
    EXPECT_EQ(error, CallRepositoryError::corruptRow(QStringLiteral("call.id: abc")));
    EXPECT_FALSE(error == CallRepositoryError::corruptRow(QStringLiteral("call.id")));
}

// A lower-case UUID and a date without milliseconds still map. uuidText prints the id in upper
// case, so the read normalises it.
TEST(RowMapping, LenientReadsOfValidValues) {
    auto repo = CallRepository::inMemory();
    repo->dbQueue().write([](Db& db) {
        // A lower-case identifier and a date without fraction, as an outside edit may leave them.
        db.executeScript("INSERT INTO call (id, title, startedAt, endedAt, updatedAt) VALUES "
                         "('00000000-0000-4000-8000-00000000abcd', 'Minuscolo', '2026-01-02 03:04:05', NULL, "
                         "'2026-01-02 03:04:05.000')");
    });
    const auto calls = repo->allCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(uuidText(calls[0].id), "00000000-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(calls[0].startedAt, utc(2026, 1, 2, 3, 4, 5));
    EXPECT_FALSE(calls[0].endedAt.has_value());
    // A lower-case id is accepted on the sync export too.
    EXPECT_EQ(repo->callsForSync().size(), 1);
}

// The stored text is UTC: 14:05:07.042 at two hours ahead becomes 12:05:07.042. Reading it back
// gives the same milliseconds since the epoch for both start and end.
TEST(RowMapping, LocalTimeIsStoredAsUtcAndReadBackAsTheSameInstant) {
    // A zone two hours ahead of UTC (a fixed offset: no time-zone database needed).
    const QDateTime local(QDate(2026, 5, 4), QTime(14, 5, 7, 42), QTimeZone(2 * 3600));
    ASSERT_TRUE(local.isValid());
    auto repo = CallRepository::inMemory();
    repo->createCall(Call{uuid(1), "Fuso", local, local.addSecs(60)});
    EXPECT_EQ(scalar(*repo, "SELECT startedAt FROM call"), "2026-05-04 12:05:07.042");
    const auto loaded = repo->loadCall(uuid(1));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->call.startedAt.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
    EXPECT_EQ(loaded->call.endedAt->toMSecsSinceEpoch(), local.addSecs(60).toMSecsSinceEpoch());
}

} // namespace
