/*
 * Checks the icon name table against the icon font bundled in the Qt resources. Every name the
 * screens use must be known and map to a code point the font has a glyph for, and the table may
 * hold no other names. Further tests cover the neutral fallback for unknown names, the separate
 * inner glyph of the filled arrow discs, and the families that registering the bundled fonts
 * reports. kSymbolsInUse drives both directions of the check, so a symbol added to a screen must
 * be added to this list and to the table.
 */
#include "Design/Icons.h"

#include "Design/Fonts.h"

#include <QFile>
#include <QRawFont>
#include <gtest/gtest.h>

using namespace nolari;

namespace {

// Every symbol name the screens pass.
const char* const kSymbolsInUse[] = {
    "apple.logo",
    "arrow.right.circle.fill",
    "arrow.triangle.2.circlepath.icloud",
    "arrow.up.circle.fill",
    "bubble.left.and.text.bubble.right",
    "calendar",
    "calendar.badge.plus",
    "checkmark",
    "checkmark.circle.fill",
    "checkmark.icloud",
    "checkmark.square.fill",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "chevron.up.chevron.down",
    "doc.on.doc",
    "doc.text",
    "envelope",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle.fill",
    "externaldrive.badge.exclamationmark",
    "folder",
    "folder.fill",
    "gearshape",
    "info.circle",
    "key",
    "line.3.horizontal",
    "lock.fill",
    "lock.shield",
    "magnifyingglass",
    "mic.circle.fill",
    "mic.fill",
    "pencil",
    "person",
    "person.fill",
    "plus",
    "rectangle.dashed.badge.record",
    "rectangle.portrait.and.arrow.right",
    "sparkles",
    "square",
    "square.and.arrow.down",
    "square.and.arrow.up",
    "square.and.pencil",
    "stop.fill",
    "tray",
    "video.fill",
    "wand.and.stars",
    "waveform",
    "waveform.circle",
    "waveform.circle.fill",
};

// If the resource cannot be opened, a default-constructed QRawFont comes back; it is invalid,
// which is why each test asserts isValid before using it.
QRawFont bundledIconFont() {
    QFile file(QStringLiteral(":/qt/qml/Nolari/Fonts/MaterialIcons-Regular.ttf"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QRawFont(file.readAll(), 24);
}

TEST(Icons, EverySymbolInUseHasAGlyphOfTheBundledFont) {
    const QRawFont font = bundledIconFont();
    ASSERT_TRUE(font.isValid()) << "the icon font is not among the resources";
    // The family name read from the file must match the one the icon code names.
    EXPECT_EQ(font.familyName(), Icons::fontFamily());
    for (const char* symbol : kSymbolsInUse) {
        const QString name = QString::fromLatin1(symbol);
        EXPECT_TRUE(Icons::knows(name)) << symbol;
        EXPECT_TRUE(font.supportsCharacter(Icons::codePoint(name))) << symbol << " has no glyph in the font";
    }
    EXPECT_TRUE(font.supportsCharacter(Icons::neutralCodePoint()));
}

// Each filled arrow yields exactly one code point for its cut-out, counted with toUcs4 so a
// surrogate pair counts as one. The font must have a glyph for it, and the two arrows must differ.
// Symbols whose glyph is already filled get an empty string.
TEST(Icons, FilledArrowDiscsAreDrawnAsADiscWithTheArrowCutOut) {
    const QRawFont font = bundledIconFont();
    ASSERT_TRUE(font.isValid());
    for (const char* symbol : {"arrow.up.circle.fill", "arrow.right.circle.fill"}) {
        const QString inner = Icons::discGlyph(QString::fromLatin1(symbol));
        ASSERT_EQ(inner.toUcs4().size(), 1) << symbol;
        EXPECT_TRUE(font.supportsCharacter(inner.toUcs4().constFirst())) << symbol;
    }
    EXPECT_NE(Icons::discGlyph(QStringLiteral("arrow.up.circle.fill")),
              Icons::discGlyph(QStringLiteral("arrow.right.circle.fill")));
    // Symbols whose glyph is already filled keep it.
    for (const char* symbol : {"checkmark.circle.fill", "exclamationmark.circle.fill", "doc.on.doc"})
        EXPECT_TRUE(Icons::discGlyph(QString::fromLatin1(symbol)).isEmpty()) << symbol;
}

// The reverse check: a name in the table that no screen passes fails here.
TEST(Icons, TheTableHoldsNoNameNobodyUses) {
    QStringList inUse;
    for (const char* symbol : kSymbolsInUse)
        inUse.append(QString::fromLatin1(symbol));
    for (const QString& name : Icons::symbols())
        EXPECT_TRUE(inUse.contains(name)) << name.toStdString();
}

// An unknown name maps to the neutral code point, and an empty name still gives a glyph string of
// one UTF-16 unit. Outline and filled names that screens switch between must map to different code
// points.
TEST(Icons, AnUnknownNameDrawsTheNeutralGlyph) {
    EXPECT_FALSE(Icons::knows(QStringLiteral("no.such.symbol")));
    EXPECT_EQ(Icons::codePoint(QStringLiteral("no.such.symbol")), Icons::neutralCodePoint());
    EXPECT_EQ(Icons::glyph(QString()).size(), 1);
    EXPECT_NE(Icons::codePoint(QStringLiteral("checkmark")), Icons::neutralCodePoint());
    // Outline and filled forms stay apart where screens switch between them.
    EXPECT_NE(Icons::codePoint(QStringLiteral("folder")), Icons::codePoint(QStringLiteral("folder.fill")));
    EXPECT_NE(Icons::codePoint(QStringLiteral("person")), Icons::codePoint(QStringLiteral("person.fill")));
    EXPECT_NE(Icons::codePoint(QStringLiteral("square")),
              Icons::codePoint(QStringLiteral("checkmark.square.fill")));
}

// registerBundledFonts returns the family names it registered, and each expected family must be
// among them.
TEST(Fonts, TheBundledFamiliesRegister) {
    const QStringList families = registerBundledFonts();
    for (const char* family : {"Inter", "Quicksand", "Material Icons"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
}

} // namespace
