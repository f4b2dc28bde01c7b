#pragma once

#include "Views/CallDetail/NoteGrammar.h"
#include "core/Models/ValueListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// One line of a notes text as the notes view draws it.
struct NoteRowData {
    notes::NoteLine line;
    QString richText;  // the inline Markdown as rich text built from escaped runs
    QString plainText; // the same characters without styles

    bool operator==(const NoteRowData&) const = default;
};

// The rows of a notes text, one per line (see splitLines and classifyLine), for the notes view:
// `rows` with the roles kind, level, checked, marker, richText, plainText and label (the row's
// text as written, before inline parsing). A row's identity is its line index: a new text changes
// the rows whose line changed and adds or removes rows at the end, so the rows of unchanged lines
// keep their items.
//
// A new text is applied on the next turn of the event loop, so that a tick box whose click led to
// the new text is never destroyed inside its own click handler.
class NoteRowsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QAbstractListModel* rows READ rowsModel CONSTANT)

public:
    enum class Kind { Blank, Heading, Checkbox, Bullet, Numbered, Paragraph };
    Q_ENUM(Kind)

    explicit NoteRowsModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    ValueListModel<NoteRowData>* rows() const { return m_rows; }
    QAbstractListModel* rowsModel() const { return m_rows; }

signals:
    void textChanged();

private:
    void apply();

    QString m_text;
    ValueListModel<NoteRowData>* m_rows;
    bool m_applyQueued = false;
};

} // namespace nolari
