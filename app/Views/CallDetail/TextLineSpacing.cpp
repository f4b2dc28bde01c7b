/*
 * Keeps a fixed line distance on every block of a Quick text document. Setting the document
 * reconnects to its contentsChanged signal. Each change of document, extra or contents runs apply
 * through reapply.
 */
#include "Views/CallDetail/TextLineSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace nolari {

TextLineSpacing::TextLineSpacing(QObject* parent) : QObject(parent) {}

void TextLineSpacing::setDocument(QQuickTextDocument* document) {
    if (m_document == document)
        return;
    // Drops the connection to the previous document so that its edits no longer trigger reapply.
    QObject::disconnect(m_connection);
    m_document = document;
    if (document && document->textDocument())
        m_connection = connect(document->textDocument(), &QTextDocument::contentsChanged, this,
                               &TextLineSpacing::reapply);
    emit documentChanged();
    reapply();
}

void TextLineSpacing::setExtra(qreal extra) {
    if (qFuzzyCompare(m_extra, extra))
        return;
    m_extra = extra;
    emit extraChanged();
    reapply();
}

void TextLineSpacing::reapply() {
    if (m_applying || !m_document)
        return;
    // Guards against re-entry: setBlockFormat edits the document, which emits contentsChanged and
    // would call reapply again.
    m_applying = true;
    apply(m_document->textDocument(), m_extra);
    m_applying = false;
}

void TextLineSpacing::apply(QTextDocument* document, qreal extra) {
    if (!document)
        return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // Blocks already at this distance are left untouched, so a repeated pass makes no edits.
        if (format.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
            qFuzzyCompare(format.lineHeight(), extra))
            continue;
        format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
        QTextCursor cursor(block);
        cursor.setBlockFormat(format);
    }
}

} // namespace nolari
