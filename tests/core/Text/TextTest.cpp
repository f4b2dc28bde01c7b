/*
 * Checks the text helpers. Two space sets are tested: blanks, which are horizontal spaces, and
 * whitespace-and-newlines, which adds line breaks. Further tests cover counting and cutting by
 * grapheme cluster, Unicode numeric and whitespace properties, and how Error subclasses and other
 * exceptions become user-facing text. The trims must remove only these sets from the ends, and a
 * cut must never land inside a cluster, even when that cluster spans several code points or UTF-16
 * units.
 */
#include "core/Text/Text.h"

#include "core/Text/Error.h"

#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::text;

namespace {

// QChar::fromUcs4 gives one UTF-16 unit for a BMP code point and a surrogate pair above it, so any
// code point can be placed in a QString.
QString fromCodePoints(std::initializer_list<char32_t> cps) {
    QString text;
    for (char32_t c : cps)
        text += QStringView(QChar::fromUcs4(c));
    return text;
}

// One code point with its expected membership in the blank set and in the whitespace-and-newlines
// set.
struct SpaceCase {
    char32_t c;
    bool blank;
    bool whitespace;
};

} // namespace

TEST(Text, SpaceSetsMatchTheirDefinitions) {
    // Line breaks such as \n, U+0085 and U+2028 are whitespace but not blank, while zero-width
    // space, the byte-order mark and U+180E are in neither set.
    const SpaceCase cases[] = {
        {U' ', true, true},     {U'\t', true, true},    {0x00A0, true, true},  {0x1680, true, true},
        {0x2000, true, true},   {0x200A, true, true},   {0x202F, true, true},  {0x205F, true, true},
        {0x3000, true, true},   {U'\n', false, true},   {0x0B, false, true},   {0x0C, false, true},
        {U'\r', false, true},   {0x0085, false, true},  {0x2028, false, true}, {0x2029, false, true},
        {0x200B, false, false}, {0xFEFF, false, false}, {U'a', false, false},  {0x180E, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.c, 16).toStdString());
        EXPECT_EQ(isBlank(c.c), c.blank);
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.whitespace);
        // Qt's own trimming covers exactly the whitespace-and-newlines set.
        const QString padded = fromCodePoints({c.c}) + QStringLiteral("x") + fromCodePoints({c.c});
        EXPECT_EQ(padded.trimmed() == QStringLiteral("x"), c.whitespace);
        EXPECT_EQ(trimWhitespaceAndNewlines(padded) == QStringLiteral("x"), c.whitespace);
        EXPECT_EQ(trimBlanks(padded) == QStringLiteral("x"), c.blank);
    }
}

TEST(Text, TrimsOnlyTheEnds) {
    EXPECT_EQ(trimBlanks(QStringLiteral(" \t a b \u00A0")), QStringLiteral("a b"));
    // Trimming stops at a newline, so the spaces next to it survive as well.
    EXPECT_EQ(trimBlanks(QStringLiteral("\n a \n")), QStringLiteral("\n a \n"));
    EXPECT_EQ(trimWhitespaceAndNewlines(QStringLiteral("\r\n\u2029 a\nb \u0085")), QStringLiteral("a\nb"));
    // A string made only of whitespace trims to an empty string.
    EXPECT_EQ(trimWhitespaceAndNewlines(QStringLiteral(" \n\t")), QString());
    EXPECT_EQ(trimBlanks(QString()), QString());
    // A leading byte-order mark is text, not a blank.
    EXPECT_EQ(trimBlanks(QStringLiteral("\uFEFFa ")), QStringLiteral("\uFEFFa"));
    EXPECT_EQ(trimWhitespaceAndNewlines(QStringLiteral("\n\uFEFF")), QStringLiteral("\uFEFF"));
    // A code point outside the BMP is kept whole next to trimmed blanks.
    EXPECT_EQ(trimBlanks(QStringLiteral(" \U0001F600 ")), QStringLiteral("\U0001F600"));
}

// Each case is the number of clusters: a base letter with its combining marks, a CR LF pair, a
// pair of regional indicators, a ZWJ sequence, an emoji with a skin-tone modifier and a Hangul
// jamo syllable each count as one.
TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("abc"), 3},
        {"combining accent", QStringLiteral("e\u0301a"), 2},
        {"two combining marks", QStringLiteral("a\u0301\u0323"), 1},
        {"crlf", QStringLiteral("a\r\nb"), 3},
        {"lf cr is two", QStringLiteral("\n\r"), 2},
        {"flag", QStringLiteral("\U0001F1EE\U0001F1F9"), 1},
        {"two flags", QStringLiteral("\U0001F1EE\U0001F1F9\U0001F1EB\U0001F1F7"), 2},
        {"zwj family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), 1},
        {"skin tone", QStringLiteral("\U0001F44D\U0001F3FD!"), 2},
        {"hangul jamo", QStringLiteral("\u1100\u1161\u11A8"), 1},
        {"italian", QStringLiteral("perché è così"), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(Text, CutsNeverSplitAGraphemeCluster) {
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The clusters are a, b, the family sequence, e with its acute, CR LF and z, six in all.
    const QString text = QStringLiteral("ab") + family + QStringLiteral("e\u0301\r\nz");
    EXPECT_EQ(graphemeLeft(text, 0), QString());
    EXPECT_EQ(graphemeLeft(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(graphemeLeft(text, 3), QStringLiteral("ab") + family);
    EXPECT_EQ(graphemeLeft(text, 4), QStringLiteral("ab") + family + QStringLiteral("e\u0301"));
    EXPECT_EQ(graphemeLeft(text, 5), QStringLiteral("ab") + family + QStringLiteral("e\u0301\r\n"));
    // A count at or above six returns the whole text, and a negative count returns an empty
    // string.
    EXPECT_EQ(graphemeLeft(text, 6), text);
    EXPECT_EQ(graphemeLeft(text, 100), text);
    EXPECT_EQ(graphemeLeft(text, -1), QString());
}

TEST(Text, CountAfterJoiningCanMergeClusters) {
    const QString a = QStringLiteral("x");
    // b starts with a combining acute that attaches to the x before it, so joined strings can
    // count fewer clusters than their parts: 1 + 2 = 3 separately, but 2 together.
    const QString b = QStringLiteral("\u0301y");
    EXPECT_EQ(graphemeCount(a) + graphemeCount(b), 3);
    EXPECT_EQ(graphemeCount(a + b), 2);
}

TEST(Text, UnicodeProperties) {
    EXPECT_TRUE(isUnicodeNumeric(U'7'));
    EXPECT_TRUE(isUnicodeNumeric(0x00BD)); // ½
    EXPECT_TRUE(isUnicodeNumeric(0x0663)); // Arabic-Indic three
    EXPECT_TRUE(isUnicodeNumeric(0x2167)); // Roman numeral eight
    EXPECT_FALSE(isUnicodeNumeric(U'a'));
    EXPECT_TRUE(isUnicodeWhitespace(0x2029));
    EXPECT_TRUE(isUnicodeWhitespace(0x0085));
    EXPECT_FALSE(isUnicodeWhitespace(0x200B));
}

namespace {

// Supplies its own description, so errorText and what() must use it.
struct Described : Error {
    std::optional<QString> description() const override { return QStringLiteral("Descritto"); }
};
// Has no description, so errorText must fall back to the generic text.
struct Bare : Error {};

} // namespace

TEST(Text, ErrorTextFallsBackToTheGenericText) {
    EXPECT_EQ(errorText(Described{}), QStringLiteral("Descritto"));
    EXPECT_EQ(errorText(Bare{}), genericErrorText());
    // A standard exception that is not an Error also gets the generic text, even though it carries
    // a what() message.
    EXPECT_EQ(errorText(std::runtime_error("x")), genericErrorText());
    EXPECT_FALSE(genericErrorText().isEmpty());
    EXPECT_STREQ(Described{}.what(), "Descritto");
    // Calls the thrower and returns the text for whatever it threw, or an empty string if it threw
    // nothing.
    auto textOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return currentErrorText();
        }
        return QString();
    };
    EXPECT_EQ(textOf([] { throw Described{}; }), QStringLiteral("Descritto"));
    // Even a thrown int, which is no exception class, must map to the generic text.
    EXPECT_EQ(textOf([] { throw 42; }), genericErrorText());
}

TEST(Text, TheGenericErrorTextGoesOnInLowerCaseAfterAColon) {
    // After a colon the generic text comes out starting in lower case, while a described text
    // keeps its capital and an empty string stays empty.
    EXPECT_EQ(QStringLiteral("Salvataggio fallito: ") + textAfterColon(errorText(Bare{})),
              QStringLiteral("Salvataggio fallito: si è verificato un errore imprevisto."));
    EXPECT_EQ(textAfterColon(errorText(Described{})), QStringLiteral("Descritto"));
    EXPECT_EQ(textAfterColon(QString()), QString());
}
