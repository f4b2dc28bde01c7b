#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

namespace nolari {

// A list of plain values shown by a view, one row per value, with named roles. Changes are told
// to the view row by row (insertions, removals, moves, changed rows), never as a reset, so a
// view keeps its selection, its scroll position and the items of rows that did not change.
// Main thread only.
template <class T> class ValueListModel : public QAbstractListModel {
public:
    // One role: its name in QML and how a value gives it.
    struct Role {
        QByteArray name;
        std::function<QVariant(const T&)> value;
    };
    // Identifies a value across reloads (an identifier as text).
    using Key = std::function<QString(const T&)>;

    ValueListModel(QList<Role> roles, Key key = {}, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_roles(std::move(roles)), m_key(std::move(key)) {}

    const QList<T>& values() const { return m_values; }

    void append(T value) {
        const int row = int(m_values.size());
        beginInsertRows({}, row, row);
        if (m_key)
            m_keys.append(m_key(value));
        m_values.append(std::move(value));
        endInsertRows();
    }

    void removeLast() {
        if (m_values.isEmpty())
            return;
        const int row = int(m_values.size()) - 1;
        beginRemoveRows({}, row, row);
        m_values.removeLast();
        if (m_key)
            m_keys.removeLast();
        endRemoveRows();
    }

    void clear() {
        if (m_values.isEmpty())
            return;
        beginRemoveRows({}, 0, int(m_values.size()) - 1);
        m_values.clear();
        m_keys.clear();
        endRemoveRows();
    }

    // Makes the rows equal to `values`, matching rows by key: rows whose key is gone are removed,
    // rows that moved are moved, new keys are inserted where they belong, and a row whose value
    // changed under the same key is reported as changed. Without a key function every row is
    // compared by position. Each key is computed once per assign; a key that no row had is
    // inserted without a search, so a reload of thousands of rows stays linear when the order
    // is kept.
    void assign(const QList<T>& values) {
        QList<QString> keys;
        if (m_key) {
            keys.reserve(values.size());
            for (const T& value : values)
                keys.append(m_key(value));
        }
        // 1. Rows whose key no longer occurs, removed in runs from the bottom up.
        QSet<QString> present;
        if (m_key) {
            const QSet<QString> wanted(keys.begin(), keys.end());
            for (int row = int(m_values.size()) - 1; row >= 0;) {
                if (wanted.contains(m_keys[row])) {
                    --row;
                    continue;
                }
                int first = row;
                while (first > 0 && !wanted.contains(m_keys[first - 1]))
                    --first;
                beginRemoveRows({}, first, row);
                m_values.remove(first, row - first + 1);
                m_keys.remove(first, row - first + 1);
                endRemoveRows();
                row = first - 1;
            }
            present = QSet<QString>(m_keys.begin(), m_keys.end());
        }
        // 2. Row by row: the same key in place is updated, a later row with the key is moved up,
        // otherwise the value is inserted. Rows below `row` are always rows that were there
        // before, so a key none of them had is inserted at once.
        for (int row = 0; row < values.size(); ++row) {
            const T& value = values[row];
            const int found = m_key ? (present.contains(keys[row]) ? findFrom(row, keys[row]) : -1)
                                    : (row < m_values.size() ? row : -1);
            if (found < 0) {
                beginInsertRows({}, row, row);
                m_values.insert(row, value);
                if (m_key)
                    m_keys.insert(row, keys[row]);
                endInsertRows();
                continue;
            }
            if (found != row) {
                beginMoveRows({}, found, found, {}, row);
                m_values.move(found, row);
                m_keys.move(found, row);
                endMoveRows();
            }
            if (!(m_values[row] == value)) {
                m_values[row] = value;
                emit dataChanged(index(row), index(row));
            }
        }
        // 3. What is left below (repeated keys) goes.
        if (m_values.size() > values.size()) {
            beginRemoveRows({}, int(values.size()), int(m_values.size()) - 1);
            m_values.resize(values.size());
            if (m_key)
                m_keys.resize(values.size());
            endRemoveRows();
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_values.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const int roleIndex = role - Qt::UserRole - 1;
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
            roleIndex < 0 || roleIndex >= m_roles.size())
            return {};
        return m_roles[roleIndex].value(m_values[index.row()]);
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (int i = 0; i < m_roles.size(); ++i)
            names.insert(Qt::UserRole + 1 + i, m_roles[i].name);
        return names;
    }

    // The role number of a role name; -1 when there is none.
    int role(const QByteArray& name) const {
        for (int i = 0; i < m_roles.size(); ++i) {
            if (m_roles[i].name == name)
                return Qt::UserRole + 1 + i;
        }
        return -1;
    }

private:
    // The first row at or below `row` that holds `key`; -1 when none does.
    int findFrom(int row, const QString& key) const {
        for (int i = row; i < m_keys.size(); ++i) {
            if (m_keys[i] == key)
                return i;
        }
        return -1;
    }

    const QList<Role> m_roles;
    const Key m_key;
    QList<T> m_values;
    // The key of each row, with a key function.
    QList<QString> m_keys;
};

} // namespace nolari
