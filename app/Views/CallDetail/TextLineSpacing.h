#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace nolari {

// Extra space between the wrapped lines of a plain-text TextEdit, which has no line height of
// its own: TextLineSpacing { document: edit.textDocument; extra: 3 }. The text stays plain; only
// the layout of its blocks changes, again whenever the text changes.
class TextLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(qreal extra READ extra WRITE setExtra NOTIFY extraChanged)

public:
    explicit TextLineSpacing(QObject* parent = nullptr);

    QQuickTextDocument* document() const { return m_document; }
    void setDocument(QQuickTextDocument* document);
    qreal extra() const { return m_extra; }
    void setExtra(qreal extra);

    // Gives every block of `document` `extra` pixels between its lines.
    static void apply(QTextDocument* document, qreal extra);

signals:
    void documentChanged();
    void extraChanged();

private:
    void reapply();

    QPointer<QQuickTextDocument> m_document;
    QMetaObject::Connection m_connection;
    qreal m_extra = 0;
    bool m_applying = false;
};

} // namespace nolari
