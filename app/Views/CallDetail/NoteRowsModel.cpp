/*
 * Turns notes text into display rows. setText stores the text and queues one apply for the next
 * event-loop turn. apply splits and classifies the lines, renders the inline Markdown of each
 * non-blank line to rich and plain text, and hands the full list to the ValueListModel by
 * position.
 */
#include "Views/CallDetail/NoteRowsModel.h"

#include "Views/CallDetail/InlineMarkdown.h"

#include <QMetaObject>

namespace nolari {

// The kind role casts a LineKind straight to int. The Kind enum seen by QML must therefore keep
// the same values as notes::LineKind.
static_assert(int(NoteRowsModel::Kind::Paragraph) == int(notes::LineKind::Paragraph) &&
              int(NoteRowsModel::Kind::Checkbox) == int(notes::LineKind::Checkbox));

NoteRowsModel::NoteRowsModel(QObject* parent)
    : QObject(parent), m_rows(new ValueListModel<NoteRowData>(
                           {
                               {"kind", [](const NoteRowData& r) { return QVariant(int(r.line.kind)); }},
                               {"level", [](const NoteRowData& r) { return QVariant(r.line.level); }},
                               {"checked", [](const NoteRowData& r) { return QVariant(r.line.checked); }},
                               {"marker", [](const NoteRowData& r) { return QVariant(r.line.marker); }},
                               {"richText", [](const NoteRowData& r) { return QVariant(r.richText); }},
                               {"plainText", [](const NoteRowData& r) { return QVariant(r.plainText); }},
                               {"label", [](const NoteRowData& r) { return QVariant(r.line.text); }},
                           },
                           {}, this)) {
    apply(); // the empty text is one blank row
}

void NoteRowsModel::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    // Several setText calls before the queued apply runs collapse into one apply, and that apply
    // reads the latest m_text.
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, &NoteRowsModel::apply, Qt::QueuedConnection);
}

void NoteRowsModel::apply() {
    // Cleared first, so any later setText queues a fresh apply.
    m_applyQueued = false;
    QList<NoteRowData> rows;
    const QStringList lines = notes::splitLines(m_text);
    rows.reserve(lines.size());
    for (const QString& line : lines) {
        NoteRowData row{notes::classifyLine(line), {}, {}};
        // Blank rows keep empty rich and plain text and skip inline parsing.
        if (row.line.kind != notes::LineKind::Blank) {
            const QList<notes::StyledRun> runs = notes::parseInline(row.line.text);
            // Wrapped body text has 3 px between lines; headings none.
            row.richText = notes::richText(runs, row.line.kind == notes::LineKind::Heading ? 0 : 3);
            row.plainText = notes::plainText(runs);
        }
        rows.append(std::move(row));
    }
    m_rows->assign(rows); // by position: a row is a line index
}

} // namespace nolari
