#pragma once

#include "Views/CallDetail/HeaderActions.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// The detail header's buttons (see headerActions) as a list model of fixed rows: a change of
// state changes the rows in place, so the buttons keep their items (and hover state).
class HeaderActionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the call detail")

public:
    enum Role {
        ActionRole = Qt::UserRole + 1,
        KindRole,
        VisibleRole,
        EnabledRole,
        SpinnerRole,
        SymbolRole,
        TintRole,
        TextRole,
        NameRole, // the button's object name: "detail.copyNotes", "detail.save", ...
    };

    explicit HeaderActionsModel(QObject* parent = nullptr);

    void setState(const detail::HeaderState& state);
    const QList<detail::HeaderAction>& actions() const { return m_actions; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<detail::HeaderAction> m_actions;
};

} // namespace nolari
