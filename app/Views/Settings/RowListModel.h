#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace nolari {

// A list of rows for QML that follows a new list row by row: rows whose key went are removed,
// new ones inserted, moved ones moved and changed ones reported, never a reset. `Row` has
// `QString key() const` (unique in a list), `QVariant value(int role) const`, a static
// `QHash<int, QByteArray> roles()` and operator==.
template <class Row> class RowListModel final : public QAbstractListModel {
public:
    explicit RowListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return QVariant();
        return m_rows.at(index.row()).value(role);
    }

    QHash<int, QByteArray> roleNames() const override { return Row::roles(); }

    void apply(const QList<Row>& target) {
        QHash<QString, qsizetype> wanted;
        for (qsizetype i = 0; i < target.size(); ++i)
            wanted.insert(target.at(i).key(), i);
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (!wanted.contains(m_rows.at(i).key())) {
                beginRemoveRows(QModelIndex(), static_cast<int>(i), static_cast<int>(i));
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < target.size(); ++i) {
            const Row& row = target.at(i);
            if (i < m_rows.size() && m_rows.at(i).key() == row.key()) {
                update(i, row);
                continue;
            }
            qsizetype found = -1;
            for (qsizetype j = i + 1; j < m_rows.size(); ++j) {
                if (m_rows.at(j).key() == row.key()) {
                    found = j;
                    break;
                }
            }
            if (found < 0) {
                beginInsertRows(QModelIndex(), static_cast<int>(i), static_cast<int>(i));
                m_rows.insert(i, row);
                endInsertRows();
                continue;
            }
            beginMoveRows(QModelIndex(), static_cast<int>(found), static_cast<int>(found), QModelIndex(),
                          static_cast<int>(i));
            m_rows.move(found, i);
            endMoveRows();
            update(i, row);
        }
    }

private:
    void update(qsizetype i, const Row& row) {
        if (m_rows.at(i) == row)
            return;
        m_rows[i] = row;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed);
    }

    QList<Row> m_rows;
};

} // namespace nolari
