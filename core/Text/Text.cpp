/*
 * Classifies and trims Unicode text and counts or cuts it by grapheme cluster. Trimming reads
 * UTF-16 code points from both ends against a predicate. The grapheme functions pass a visitor to
 * an ICU character break iterator, and the visitor stops at the boundary it needs.
 */
#include "core/Text/Text.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nolari::text {

bool isBlank(char32_t c) {
    // The tab is a control character, not a space separator, so it is added by hand.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isWhitespaceOrNewline(char32_t c) {
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

template <typename Pred> QString trimBy(const QString& text, Pred pred) {
    // Works on UTF-16 directly: a surrogate pair is one code point; a lone surrogate is never
    // trimmed.
    auto codePointAt = [&](qsizetype i, qsizetype& length) -> char32_t {
        const QChar c = text.at(i);
        // A high surrogate that ends the text or comes before a non-low unit is read as one lone
        // unit.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            length = 2;
            return QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        length = 1;
        return c.unicode();
    };
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype length = 1;
        if (!pred(codePointAt(begin, length)))
            break;
        begin += length;
    }
    qsizetype end = text.size();
    while (end > begin) {
        // Steps back over a whole pair but never below begin, so the two scans never overlap.
        qsizetype start = end - 1;
        if (text.at(start).isLowSurrogate() && start > begin && text.at(start - 1).isHighSurrogate())
            --start;
        qsizetype length = 1;
        if (!pred(codePointAt(start, length)))
            break;
        end = start;
    }
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

// Calls `visit(boundary)` for every grapheme boundary after the start, in order, until it
// returns false.
template <typename Visit> void forEachGraphemeBoundary(const QString& text, Visit visit) {
    if (text.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without the break iterator, fall back to code points (never observed with ICU data).
        qsizetype pos = 0;
        while (pos < text.size()) {
            // Advances two units at a high surrogate that is not last, one otherwise.
            pos += (text.at(pos).isHighSurrogate() && pos + 1 < text.size()) ? 2 : 1;
            if (!visit(pos))
                return;
        }
        return;
    }
    // Aliases the QString's UTF-16 buffer without copying, so ICU offsets are QString indices.
    const icu::UnicodeString ustr(false, reinterpret_cast<const UChar*>(text.utf16()),
                                  static_cast<int32_t>(text.size()));
    it->setText(ustr);
    it->first();
    // Each next() gives the end of one cluster, the last being text.size(); DONE ends the walk.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        if (!visit(static_cast<qsizetype>(b)))
            return;
    }
}

} // namespace

QString trimBlanks(const QString& text) {
    return trimBy(text, isBlank);
}

QString trimWhitespaceAndNewlines(const QString& text) {
    return trimBy(text, isWhitespaceOrNewline);
}

qsizetype graphemeCount(const QString& text) {
    qsizetype count = 0;
    // Example: "e" with a combining acute, then "x", gives boundaries 2 and 3, so a count of 2.
    forEachGraphemeBoundary(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString graphemeLeft(const QString& text, qsizetype count) {
    if (count <= 0)
        return QString();
    qsizetype taken = 0;
    qsizetype cut = text.size();
    forEachGraphemeBoundary(text, [&](qsizetype boundary) {
        // Example: count 3 on "ab\r\nc" stops at boundary 4 and gives "ab\r\n"; asking for more
        // clusters than exist leaves cut at the size and returns the whole text.
        if (++taken == count) {
            cut = boundary;
            return false;
        }
        return true;
    });
    return cut >= text.size() ? text : text.left(cut);
}

bool isUnicodeNumeric(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUnicodeWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

QString genericErrorText() {
    return QStringLiteral("Si è verificato un errore imprevisto.");
}

} // namespace nolari::text
