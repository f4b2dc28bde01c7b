#pragma once

#include "core/Persistence/Migrator.h"

#include <QDateTime>
#include <functional>

namespace nolari {

// Gives the current time; the store and its migrations take it from here so that tests can fix
// it.
using DateClock = std::function<QDateTime()>;

// The schema of the library database: the migrations "v1" to "v5", "v8", "v6" and "v7", in
// this order.
namespace NolariDatabase {

// `clock` gives the moment written as the default update time of rows that exist when "v4" runs.
Migrator migrator(DateClock clock);

// The last migration the library cannot open without; the ones after it ("v6" and "v7", the
// search index) only speed it up.
QString lastRequiredMigration();

} // namespace NolariDatabase

} // namespace nolari
