#include "core/Persistence/NolariDatabase.h"

#include "core/Persistence/SearchIndex.h"
#include "core/Text/Timestamp.h"

namespace nolari::NolariDatabase {

Migrator migrator(DateClock clock) {
    Migrator migrator;

    migrator.registerMigration(QStringLiteral("v1"), [](Db& db) {
        db.executeScript(R"(CREATE TABLE "call" ("id" TEXT PRIMARY KEY, "title" TEXT NOT NULL, )"
                         R"("startedAt" DATETIME NOT NULL, "endedAt" DATETIME))");
        db.executeScript(R"(CREATE TABLE "note" ("id" TEXT PRIMARY KEY, )"
                         R"("callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, )"
                         R"("rawBullets" TEXT NOT NULL, "enhanced" TEXT))");
        db.executeScript(R"(CREATE INDEX "note_on_callID" ON "note"("callID"))");
        db.executeScript(R"(CREATE TABLE "segment" ("id" TEXT PRIMARY KEY, )"
                         R"("callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, )"
                         R"("speaker" TEXT NOT NULL, "text" TEXT NOT NULL, "startMs" INTEGER NOT NULL, )"
                         R"("isFinal" BOOLEAN NOT NULL))");
        db.executeScript(R"(CREATE INDEX "segment_on_callID" ON "segment"("callID"))");
    });

    migrator.registerMigration(QStringLiteral("v2"), [](Db& db) {
        db.executeScript(R"(CREATE UNIQUE INDEX "idx_note_callID_unique" ON "note"("callID"))");
    });

    migrator.registerMigration(QStringLiteral("v3"), [](Db& db) {
        db.executeScript(R"(CREATE TABLE "folder" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, )"
                         R"("createdAt" DATETIME NOT NULL))");
        db.executeScript(
            R"(ALTER TABLE "call" ADD COLUMN "folderID" TEXT REFERENCES "folder"("id") ON DELETE SET NULL)");
        db.executeScript(R"(CREATE INDEX "call_on_folderID" ON "call"("folderID"))");
        db.executeScript(R"(CREATE TABLE "call_attendee" ("id" TEXT PRIMARY KEY, )"
                         R"("callID" TEXT NOT NULL REFERENCES "call"("id") ON DELETE CASCADE, )"
                         R"("name" TEXT NOT NULL))");
        db.executeScript(R"(CREATE INDEX "call_attendee_on_callID" ON "call_attendee"("callID"))");
    });

    migrator.registerMigration(QStringLiteral("v4"), [clock = std::move(clock)](Db& db) {
        // ADD COLUMN accepts neither a bound parameter nor a non-constant default, so the moment
        // of the migration goes into the statement as a literal (digits and separators only).
        const std::string now = databaseDateText(clock()).toStdString();
        db.executeScript(R"(ALTER TABLE "call" ADD COLUMN "updatedAt" DATETIME NOT NULL DEFAULT ')" + now +
                         "'");
        db.executeScript(R"(ALTER TABLE "call" ADD COLUMN "deleted" BOOLEAN NOT NULL DEFAULT 0)");
        db.executeScript(R"(CREATE INDEX "idx_call_updatedAt" ON "call"("updatedAt"))");
    });

    migrator.registerMigration(QStringLiteral("v5"), [](Db& db) {
        db.executeScript(R"(CREATE TABLE "note_template" ("id" TEXT PRIMARY KEY, "name" TEXT NOT NULL, )"
                         R"("addendum" TEXT NOT NULL, "createdAt" DATETIME NOT NULL))");
    });

    // The calls this device is recording: a row from the start of a recording until its save,
    // never synchronised. Registered before the search index, which a full disk may hold back:
    // the library cannot record without it.
    migrator.registerMigration(QStringLiteral("v8"), [](Db& db) {
        db.executeScript(
            R"(CREATE TABLE "recording_here" ("callID" TEXT PRIMARY KEY REFERENCES "call"("id") )"
            R"(ON DELETE CASCADE))");
    });

    // The trigram index of titles, notes and transcripts that search narrows its scan with.
    migrator.registerMigration(QStringLiteral("v6"), [](Db& db) { SearchIndex::create(db); });

    // The same index keeping the case of every character, so that a capital LIKE does not fold
    // (an accented one) narrows the search instead of naming every row of its lower case. Filled
    // in afterwards, like the first one; searches scan meanwhile.
    migrator.registerMigration(QStringLiteral("v7"), [](Db& db) { SearchIndex::recreate(db); });

    return migrator;
}

QString lastRequiredMigration() {
    return QStringLiteral("v8");
}

} // namespace nolari::NolariDatabase
