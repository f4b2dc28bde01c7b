#pragma once

#include <QString>

namespace nolari::text {

// Blanks: the tab and every Unicode space separator (category Zs, the no-break space included).
// Line breaks are not blanks.
bool isBlank(char32_t c);

// Whitespace and newlines: the blanks plus LF, VT, FF, CR, NEL (U+0085), LS (U+2028) and
// PS (U+2029).
bool isWhitespaceOrNewline(char32_t c);

// Removes blanks from both ends.
QString trimBlanks(const QString& text);

// Removes whitespace and newlines from both ends.
QString trimWhitespaceAndNewlines(const QString& text);

// Number of user-perceived characters (extended grapheme clusters): an emoji with modifiers, a
// ZWJ sequence, a flag, "e" with a combining accent and "\r\n" each count as one.
qsizetype graphemeCount(const QString& text);

// The first `count` user-perceived characters of `text`; never splits a cluster.
QString graphemeLeft(const QString& text, qsizetype count);

// True when the code point has a Unicode numeric type (digits, fractions, numerals of any script).
bool isUnicodeNumeric(char32_t c);

// True when the code point has the Unicode White_Space property.
bool isUnicodeWhitespace(char32_t c);

// The one text shown for an error that carries no description of its own.
QString genericErrorText();

} // namespace nolari::text
