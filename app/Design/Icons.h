#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace nolari {

// The one table from the symbol names screens use ("doc.on.doc", "checkmark.circle.fill", ...)
// to glyphs of the bundled icon font (Material Icons). A name the table does not know draws a
// neutral glyph (an empty circle). QML draws them with the Icon component.
class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    static QString fontFamily();

    // The glyph (one code point as text) for a symbol name.
    Q_INVOKABLE static QString glyph(const QString& symbol);
    static char32_t codePoint(const QString& symbol);
    static bool knows(const QString& symbol);
    // Every name of the table.
    static QStringList symbols();
    // The glyph drawn for an unknown name.
    static char32_t neutralCodePoint();
    // For the symbols drawn as a filled disc with a glyph cut out of it (the font has only the
    // outlined forms of these): the inner glyph; empty for every other symbol.
    Q_INVOKABLE static QString discGlyph(const QString& symbol);
};

} // namespace nolari
