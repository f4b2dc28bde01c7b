#pragma once

#include "core/Persistence/DbQueue.h"

#include <QByteArray>
#include <string>
#include <vector>

namespace nolari {

// Rows that one INSERT … SELECT reads straight from memory: the statement selects from the
// table-valued function nolari_rows(?), whose columns c0, c1, … are the rows' values, and the
// batch is bound to its argument. Thousands of rows then cost one statement, as a copy from
// another table does, instead of one statement (or a handful of bound arguments) per row.
class RowBatch {
public:
    static constexpr size_t maxColumns = 8;

    // Rows of `columns` values each (at most maxColumns).
    explicit RowBatch(size_t columns);

    // Appends one row of `columns` values, converted as a statement's arguments are: a text as
    // UTF-8, a date-time as the database date text (an invalid one, or one outside the years 1 to
    // 9999, throws std::invalid_argument), a flag as 0 or 1, nothing as NULL.
    void append(const SqlArguments& row);

    // The same one value at a time, for callers that have the values in their stored form
    // already; a row is complete once `columns` values were added. Text is UTF-8.
    void appendText(QByteArray utf8) { m_cells.push_back(Cell{Cell::Kind::text, 0, std::move(utf8)}); }
    void appendInteger(qint64 number) { m_cells.push_back(Cell{Cell::Kind::integer, number, {}}); }

    // Appends every row of `other`, which has as many columns.
    void appendRows(const RowBatch& other);
    // Room for `rows` more rows.
    void reserve(size_t rows) { m_cells.reserve(m_cells.size() + rows * m_columns); }

    size_t columns() const { return m_columns; }
    size_t rows() const { return m_columns ? m_cells.size() / m_columns : 0; }

    // Runs `sql`, a statement whose only parameter is the argument of nolari_rows(?), over these
    // rows, in their order. Throws the database's error as the statements of a Db do.
    void run(Db& db, const std::string& sql) const;

    struct Cell {
        enum class Kind : unsigned char { null, text, integer };
        Kind kind = Kind::null;
        qint64 integer = 0;
        QByteArray text;
    };
    const Cell& cell(size_t row, size_t column) const { return m_cells[row * m_columns + column]; }

private:
    size_t m_columns;
    std::vector<Cell> m_cells;
};

} // namespace nolari
