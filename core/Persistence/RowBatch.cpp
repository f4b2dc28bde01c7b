/*
 * Serves a RowBatch to SQLite as an eponymous table-valued function, so that one statement reads
 * every row from memory. run() prepares the statement, registering the module on the connection
 * when the first prepare fails. It then binds the batch as a tagged pointer to the only parameter
 * and steps to the end. SQLite plans through rowsBestIndex and hands the pointer to rowsFilter.
 * The cursor then walks the rows by index, and rowsColumn turns each Cell into an SQLite value.
 * The batch keeps its cells in one flat vector, m_columns cells per row.
 */
#include "core/Persistence/RowBatch.h"

#include <SQLiteCpp/Exception.h>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <variant>

namespace nolari {

namespace {

// The type tag of a batch bound as a pointer: SQLite hands the pointer only to a reader that
// asks for the same tag.
constexpr char batchPointerType[] = "nolari_row_batch";
constexpr char functionName[] = "nolari_rows";
// maxColumns is 8, so the hidden column sits at index 8, after c0 to c7 of the declared table.
constexpr int batchColumn = int(RowBatch::maxColumns); // the hidden argument column

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// base comes first so that the sqlite3_vtab_cursor* given to SQLite can be cast back to a
// RowsCursor*. row is the 0-based index of the current row.
struct RowsCursor {
    sqlite3_vtab_cursor base{};
    const RowBatch* batch = nullptr;
    size_t row = 0;
};

int rowsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
    const int result =
        sqlite3_declare_vtab(db, "CREATE TABLE x(c0, c1, c2, c3, c4, c5, c6, c7, batch HIDDEN)");
    if (result != SQLITE_OK)
        return result;
    *table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!*table)
        return SQLITE_NOMEM;
    // SQLite expects zErrMsg and the other fields of a new table to start zeroed.
    std::memset(*table, 0, sizeof(sqlite3_vtab));
    return SQLITE_OK;
}

int rowsDisconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

// Only a scan with the batch given is possible; the rows come in their order.
int rowsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    // Only an equality on the hidden batch column makes a plan. argvIndex 1 sends its value to
    // rowsFilter as argv[0], and omit spares SQLite a recheck. Without it, SQLITE_CONSTRAINT
    // rejects the plan, so a query that leaves out the argument fails to prepare.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn == batchColumn && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ &&
            constraint.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1;
            // A negative iColumn is the rowid, which equals the row index, so an ascending ORDER
            // BY rowid is already met.
            if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn < 0 && !info->aOrderBy[0].desc)
                info->orderByConsumed = 1;
            return SQLITE_OK;
        }
    }
    return SQLITE_CONSTRAINT;
}

int rowsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
    // nothrow turns a failed allocation into SQLITE_NOMEM rather than an exception crossing
    // SQLite's C frames.
    auto* opened = new (std::nothrow) RowsCursor;
    if (!opened)
        return SQLITE_NOMEM;
    *cursor = &opened->base;
    return SQLITE_OK;
}

int rowsClose(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<RowsCursor*>(cursor);
    return SQLITE_OK;
}

int rowsFilter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<RowsCursor*>(base);
    // A value not bound with the same tag gives a null pointer, so rowsEof ends the scan at once.
    cursor->batch = idxNum == 1 && argc == 1
                        ? static_cast<const RowBatch*>(sqlite3_value_pointer(argv[0], batchPointerType))
                        : nullptr;
    cursor->row = 0;
    return SQLITE_OK;
}

int rowsNext(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<RowsCursor*>(base)->row;
    return SQLITE_OK;
}

int rowsEof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<RowsCursor*>(base);
    return !cursor->batch || cursor->row >= cursor->batch->rows();
}

int rowsColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const auto* cursor = reinterpret_cast<RowsCursor*>(base);
    // The hidden column 8, and any value column past the batch's width, read as NULL.
    if (column < 0 || size_t(column) >= cursor->batch->columns()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    // With 3 columns, row 2 and column 1 read cell 2 * 3 + 1 = 7.
    const RowBatch::Cell& cell = cursor->batch->cell(cursor->row, size_t(column));
    switch (cell.kind) {
    case RowBatch::Cell::Kind::null:
        sqlite3_result_null(context);
        break;
    case RowBatch::Cell::Kind::integer:
        sqlite3_result_int64(context, cell.integer);
        break;
    case RowBatch::Cell::Kind::text:
        // The batch outlives the statement that reads it.
        sqlite3_result_text64(context, cell.text.constData(), sqlite3_uint64(cell.text.size()), SQLITE_STATIC,
                              SQLITE_UTF8);
        break;
    }
    return SQLITE_OK;
}

int rowsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = sqlite3_int64(reinterpret_cast<RowsCursor*>(base)->row);
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the function exists on every connection it is registered with,
// and no table of it can be created.
const sqlite3_module rowsModule = [] {
    sqlite3_module module{};
    module.iVersion = 0;
    module.xConnect = rowsConnect;
    module.xBestIndex = rowsBestIndex;
    module.xDisconnect = rowsDisconnect;
    module.xOpen = rowsOpen;
    module.xClose = rowsClose;
    module.xFilter = rowsFilter;
    module.xNext = rowsNext;
    module.xEof = rowsEof;
    module.xColumn = rowsColumn;
    module.xRowid = rowsRowid;
    return module;
}();

void check(sqlite3* connection, int result) {
    if (result != SQLITE_OK)
        throw SQLite::Exception(connection, result);
}

// Prepares `sql`, registering the function with the connection the first time it is missing.
sqlite3_stmt* prepare(sqlite3* connection, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // A failed first prepare is taken as the function not being registered yet. The module is
    // registered and the prepare tried once more; a second failure throws its code.
    int result = sqlite3_prepare_v2(connection, sql.data(), int(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
        check(connection, sqlite3_create_module_v2(connection, functionName, &rowsModule, nullptr, nullptr));
        result = sqlite3_prepare_v2(connection, sql.data(), int(sql.size()), &statement, nullptr);
    }
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SQLite::Exception(connection, result);
    }
    return statement;
}

} // namespace

RowBatch::RowBatch(size_t columns) : m_columns(columns) {
    // Zero columns would leave run() dividing by zero, and more than 8 would not fit the declared
    // c0 to c7.
    if (columns == 0 || columns > maxColumns)
        throw std::invalid_argument("a row batch holds 1 to 8 columns");
}

void RowBatch::append(const SqlArguments& row) {
    if (row.size() != m_columns)
        throw std::invalid_argument("a row of the wrong width for its batch");
    // Cells start as NULL, so an empty value needs no work. The row is converted here first, so
    // that a throw from dateArgument partway leaves m_cells unchanged.
    Cell cells[maxColumns];
    for (size_t i = 0; i < row.size(); ++i) {
        Cell& cell = cells[i];
        std::visit(Overloaded{
                       [&](std::monostate) {},
                       [&](const QString& text) {
                           cell.kind = Cell::Kind::text;
                           cell.text = text.toUtf8();
                       },
                       [&](const QDateTime& date) {
                           cell.kind = Cell::Kind::text;
                           cell.text = dateArgument(date);
                       },
                       [&](qint64 number) {
                           cell.kind = Cell::Kind::integer;
                           cell.integer = number;
                       },
                       [&](bool flag) {
                           cell.kind = Cell::Kind::integer;
                           cell.integer = flag ? 1 : 0;
                       },
                   },
                   row[i].storage());
    }
    // The row is moved in only once every value converted, keeping the vector a whole number of
    // rows.
    for (size_t i = 0; i < m_columns; ++i)
        m_cells.push_back(std::move(cells[i]));
}

void RowBatch::appendRows(const RowBatch& other) {
    if (other.m_columns != m_columns)
        throw std::invalid_argument("rows of the wrong width for their batch");
    // The equal width keeps both batches' row boundaries aligned.
    m_cells.insert(m_cells.end(), other.m_cells.begin(), other.m_cells.end());
}

void RowBatch::run(Db& db, const std::string& sql) const {
    // appendText and appendInteger can leave a partial row. For example, 7 cells in 3 columns
    // leave 7 % 3 = 1, which throws instead of reading half a row.
    if (m_cells.size() % m_columns != 0)
        throw std::logic_error("a row batch with an incomplete row");
    sqlite3* connection = db.handle();
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepare(connection, sql),
                                                                          sqlite3_finalize);
    // The one parameter must be the argument of nolari_rows, since only index 1 is bound.
    if (sqlite3_bind_parameter_count(statement.get()) != 1)
        throw std::logic_error("a row batch statement takes exactly the batch: " + sql);
    check(connection,
          sqlite3_bind_pointer(statement.get(), 1, const_cast<RowBatch*>(this), batchPointerType, nullptr));
    // Stepping continues to SQLITE_DONE; any rows the statement yields are discarded.
    for (;;) {
        const int result = sqlite3_step(statement.get());
        if (result == SQLITE_DONE)
            return;
        if (result != SQLITE_ROW)
            throw SQLite::Exception(connection, result);
    }
}

} // namespace nolari
