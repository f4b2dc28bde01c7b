#pragma once

#include "core/Persistence/DbQueue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace nolari {

// An ordered set of named schema migrations. Applied identifiers are recorded in the table
// `schema_migrations` (identifier TEXT NOT NULL PRIMARY KEY), created when missing.
//
// Each pending migration runs with foreign-key enforcement off, in one write transaction that
// also records its identifier and ends with a foreign-key check: any violation rolls it back and
// fails. Enforcement is switched on again afterwards, also after a failure. A failing migration
// stops the run; those committed before it stay applied.
class Migrator {
public:
    using Step = std::function<void(Db&)>;

    void registerMigration(const QString& identifier, Step step);

    // The registered identifiers, in order.
    QStringList identifiers() const;

    // Applies the registered migrations not yet recorded, in order; with `upTo`, stops after
    // that identifier.
    void migrate(DbQueue& queue, const std::optional<QString>& upTo = std::nullopt) const;

    // The identifiers recorded in the database, in the order they were applied.
    static QStringList appliedIdentifiers(DbQueue& queue);

private:
    struct Migration {
        QString identifier;
        Step step;
    };
    std::vector<Migration> m_migrations;
};

} // namespace nolari
