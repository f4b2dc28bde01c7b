/*
 * Exposes the header buttons to QML as a list of nine rows that never change in number or order.
 * setState recomputes them with headerActions and signals only the rows that differ; data maps
 * each role to one field of a row.
 */
#include "Views/CallDetail/HeaderActionsModel.h"

namespace nolari {

namespace {

QString buttonName(detail::Action action) {
    switch (action) {
    case detail::Action::CopyNotes:
        return QStringLiteral("detail.copyNotes");
    case detail::Action::Export:
        return QStringLiteral("detail.export");
    case detail::Action::Share:
        return QStringLiteral("detail.share");
    case detail::Action::Email:
        return QStringLiteral("detail.email");
    case detail::Action::Edit:
        return QStringLiteral("detail.edit");
    case detail::Action::Regenerate:
        return QStringLiteral("detail.regenerate");
    case detail::Action::CancelEdit:
        return QStringLiteral("detail.cancelEdit");
    case detail::Action::Save:
        return QStringLiteral("detail.save");
    case detail::Action::CopyTranscript:
        return QStringLiteral("detail.copyTranscript");
    }
    // Reached only by a value outside the enumeration; that button then gets an empty name.
    return {};
}

} // namespace

HeaderActionsModel::HeaderActionsModel(QObject* parent)
    : QAbstractListModel(parent), m_actions(detail::headerActions({})) {}

void HeaderActionsModel::setState(const detail::HeaderState& state) {
    const QList<detail::HeaderAction> next = detail::headerActions(state);
    // Indexing m_actions by the new list's positions relies on headerActions always returning the
    // same nine actions in the same order; no rows are ever inserted or removed.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next[i] == m_actions[i])
            continue;
        m_actions[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int HeaderActionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_actions.size());
}

QVariant HeaderActionsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const detail::HeaderAction& a = m_actions[index.row()];
    switch (role) {
    case ActionRole:
        return int(a.action);
    case KindRole:
        return int(a.kind);
    case VisibleRole:
        return a.visible;
    case EnabledRole:
        return a.enabled;
    case SpinnerRole:
        return a.spinner;
    case SymbolRole:
        return a.symbol;
    case TintRole:
        return int(a.tint);
    case TextRole:
    // Views that read only Qt::DisplayRole get the caption as well.
    case Qt::DisplayRole:
        return a.text;
    case NameRole:
        return buttonName(a.action);
    default:
        return {};
    }
}

QHash<int, QByteArray> HeaderActionsModel::roleNames() const {
    // In QML the visibility role is read as "shown", not "visible".
    return {{ActionRole, "action"},   {KindRole, "kind"},       {VisibleRole, "shown"},
            {EnabledRole, "enabled"}, {SpinnerRole, "spinner"}, {SymbolRole, "symbol"},
            {TintRole, "tint"},       {TextRole, "text"},       {NameRole, "name"}};
}

} // namespace nolari
