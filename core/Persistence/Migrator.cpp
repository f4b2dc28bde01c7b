/*
 * Applies registered schema migrations in registration order, each in its own immediate
 * transaction, on a connection from DbQueue::withoutTransaction. recorded() creates the
 * bookkeeping table on demand and reads the applied identifiers. migrate() skips those, then runs
 * each pending step, records it, checks foreign keys and commits. A scope guard rolls back any
 * open transaction and re-enables enforcement when a step throws.
 */
#include "core/Persistence/Migrator.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>
#include <stdexcept>

namespace nolari {

namespace {

constexpr char createTable[] =
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)";

QStringList recorded(Db& db) {
    // Creating the table first lets a fresh database read as having nothing applied.
    db.executeScript(createTable);
    QStringList identifiers;
    for (const auto& text : db.fetchTexts("SELECT identifier FROM schema_migrations ORDER BY rowid"))
        identifiers.append(text.value_or(QString()));
    return identifiers;
}

// Fails when the foreign-key check reports any row.
void checkForeignKeys(Db& db) {
    std::string violation;
    db.forEachRow("PRAGMA foreign_key_check", {}, [&](const SqlRow& row) {
        // Keeps only the first reported row's column 0, its table name.
        if (violation.empty())
            violation = row.text(0).toStdString();
    });
    if (!violation.empty())
        throw SQLite::Exception("FOREIGN KEY constraint failed in table " + violation, SQLITE_CONSTRAINT);
}

} // namespace

void Migrator::registerMigration(const QString& identifier, Step step) {
    for (const auto& migration : m_migrations) {
        if (migration.identifier == identifier)
            throw std::logic_error("migration registered twice: " + identifier.toStdString());
    }
    m_migrations.push_back({identifier, std::move(step)});
}

QStringList Migrator::identifiers() const {
    QStringList list;
    for (const auto& migration : m_migrations)
        list.append(migration.identifier);
    return list;
}

void Migrator::migrate(DbQueue& queue, const std::optional<QString>& upTo) const {
    // An unknown target is rejected before any database work.
    if (upTo && !identifiers().contains(*upTo))
        throw std::logic_error("unknown migration: " + upTo->toStdString());

    queue.withoutTransaction([&](Db& db) {
        const QStringList applied = recorded(db);
        for (const auto& migration : m_migrations) {
            if (!applied.contains(migration.identifier)) {
                db.executeScript("PRAGMA foreign_keys = OFF");
                struct EnforceAgain {
                    Db& db;
                    ~EnforceAgain() {
                        if (db.inTransaction())
                            db.tryExecuteScript("ROLLBACK");
                        db.tryExecuteScript("PRAGMA foreign_keys = ON");
                    }
                } enforceAgain{db};

                db.executeScript("BEGIN IMMEDIATE");
                migration.step(db);
                db.execute("INSERT INTO schema_migrations (identifier) VALUES (?)", {migration.identifier});
                checkForeignKeys(db);
                db.executeScript("COMMIT");
            }
            // This also stops when the target was already applied, so later migrations stay
            // pending.
            if (upTo && migration.identifier == *upTo)
                break;
        }
    });
}

QStringList Migrator::appliedIdentifiers(DbQueue& queue) {
    return queue.withoutTransaction([](Db& db) { return recorded(db); });
}

} // namespace nolari
