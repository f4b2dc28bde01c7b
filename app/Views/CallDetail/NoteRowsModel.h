#pragma once

#include "Views/CallDetail/NoteGrammar.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// The rows of a notes text, one per line (see splitLines and classifyLine), for the notes view.
// A row's identity is its line index: a new text changes the rows whose line changed and adds or
// removes rows at the end, so the rows of unchanged lines keep their items.
//
// A new text is applied on the next turn of the event loop, so that a tick box whose click led to
// the new text is never destroyed inside its own click handler.
class NoteRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    enum class Kind { Blank, Heading, Checkbox, Bullet, Numbered, Paragraph };
    Q_ENUM(Kind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        LevelRole,
        CheckedRole,
        MarkerRole,
        RichTextRole,  // the inline Markdown as rich text built from escaped runs
        PlainTextRole, // the same characters without styles
        LabelRole,     // the row's text as written, before inline parsing
        LineIndexRole,
    };

    explicit NoteRowsModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void textChanged();

private:
    struct Row {
        notes::NoteLine line;
        QString richText;
        QString plainText;
        bool operator==(const Row&) const = default;
    };
    void apply();

    QString m_text;
    QList<Row> m_rows;
    bool m_applyQueued = false;
};

} // namespace nolari
