#pragma once

#include "core/Persistence/DbQueue.h"

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>

namespace nolari {

// A row record names its table and its columns in table order, the primary key first, and
// gives its values in the same order.
template <class R>
concept RowRecord = requires(const R& record) {
    { R::table } -> std::convertible_to<std::string_view>;
    { R::columns.size() } -> std::convertible_to<size_t>;
    { record.values() } -> std::same_as<SqlArguments>;
};

namespace rowrecord_detail {

inline std::string quoted(std::string_view name) {
    return '"' + std::string(name) + '"';
}

template <RowRecord R> const std::string& insertSql() {
    static const std::string sql = [] {
        std::string columns;
        std::string marks;
        for (const auto& column : R::columns) {
            columns += (columns.empty() ? "" : ", ") + quoted(column);
            marks += marks.empty() ? "?" : ", ?";
        }
        return "INSERT INTO " + quoted(R::table) + " (" + columns + ") VALUES (" + marks + ")";
    }();
    return sql;
}

template <RowRecord R> const std::string& updateSql() {
    static const std::string sql = [] {
        std::string assignments;
        for (size_t i = 1; i < R::columns.size(); ++i)
            assignments += (i == 1 ? "" : ", ") + quoted(R::columns[i]) + " = ?";
        return "UPDATE " + quoted(R::table) + " SET " + assignments + " WHERE " + quoted(R::columns[0]) +
               " = ?";
    }();
    return sql;
}

} // namespace rowrecord_detail

// Plain INSERT of every column; fails on any constraint.
template <RowRecord R> void insertRow(Db& db, const R& record) {
    db.execute(rowrecord_detail::insertSql<R>(), record.values());
}

// Updates every column of the row whose primary key is the record's; false when no row has it.
template <RowRecord R> bool updateRow(Db& db, const R& record) {
    SqlArguments values = record.values();
    std::rotate(values.begin(), values.begin() + 1, values.end()); // the key goes last, into WHERE
    db.execute(rowrecord_detail::updateSql<R>(), values);
    return db.changes() > 0;
}

// Update by primary key, insert when no row changed.
template <RowRecord R> void saveRow(Db& db, const R& record) {
    if (!updateRow(db, record))
        insertRow(db, record);
}

} // namespace nolari
