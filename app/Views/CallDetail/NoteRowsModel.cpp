#include "Views/CallDetail/NoteRowsModel.h"

#include "Views/CallDetail/InlineMarkdown.h"

#include <QMetaObject>

namespace nolari {

static_assert(int(NoteRowsModel::Kind::Paragraph) == int(notes::LineKind::Paragraph) &&
              int(NoteRowsModel::Kind::Checkbox) == int(notes::LineKind::Checkbox));

NoteRowsModel::NoteRowsModel(QObject* parent) : QAbstractListModel(parent) {
    apply(); // the empty text has one blank row
}

void NoteRowsModel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, &NoteRowsModel::apply, Qt::QueuedConnection);
}

void NoteRowsModel::apply() {
    m_applyQueued = false;
    QList<Row> rows;
    const QStringList lines = notes::splitLines(m_text);
    rows.reserve(lines.size());
    for (const QString& line : lines) {
        Row row{notes::classifyLine(line), {}, {}};
        if (row.line.kind != notes::LineKind::Blank) {
            const QList<notes::StyledRun> runs = notes::parseInline(row.line.text);
            // Wrapped body text has 3 px between lines; headings none.
            row.richText = notes::richText(runs, row.line.kind == notes::LineKind::Heading ? 0 : 3);
            row.plainText = notes::plainText(runs);
        }
        rows.append(std::move(row));
    }

    const qsizetype common = std::min(rows.size(), m_rows.size());
    if (rows.size() < m_rows.size()) {
        beginRemoveRows({}, int(common), int(m_rows.size() - 1));
        m_rows.resize(common);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < common; ++i) {
        if (m_rows[i] == rows[i])
            continue;
        m_rows[i] = rows[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (rows.size() > m_rows.size()) {
        beginInsertRows({}, int(common), int(rows.size() - 1));
        m_rows.append(rows.mid(common));
        endInsertRows();
    }
}

int NoteRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoteRowsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        return int(row.line.kind);
    case LevelRole:
        return row.line.level;
    case CheckedRole:
        return row.line.checked;
    case MarkerRole:
        return row.line.marker;
    case RichTextRole:
        return row.richText;
    case PlainTextRole:
    case Qt::DisplayRole:
        return row.plainText;
    case LabelRole:
        return row.line.text;
    case LineIndexRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteRowsModel::roleNames() const {
    return {{KindRole, "kind"},     {LevelRole, "level"},        {CheckedRole, "checked"},
            {MarkerRole, "marker"}, {RichTextRole, "richText"},  {PlainTextRole, "plainText"},
            {LabelRole, "label"},   {LineIndexRole, "lineIndex"}};
}

} // namespace nolari
