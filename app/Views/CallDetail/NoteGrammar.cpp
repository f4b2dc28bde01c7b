/*
 * Reads notes text as structure, one line at a time. splitLines cuts the text at line feeds.
 * classifyLine trims each line and tests its prefixes in a fixed order. numberedItem, with
 * isInt64Literal, recognises numbered items whose number fits a signed 64-bit integer.
 */
#include "Views/CallDetail/NoteGrammar.h"

#include "core/Text/Text.h"

#include <limits>

namespace nolari::notes {

QStringList splitLines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

bool isInt64Literal(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text and a lone sign are rejected here, before the digit loop.
    if (i == text.size())
        return false;
    // Magnitude accumulated as unsigned: the negative range reaches one further than the positive.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const quint64 digit = c - u'0';
        // The check comes before multiplying, so value never exceeds limit or wraps. For a
        // positive number with value 922337203685477580: digit 7 passes because (limit-7)/10
        // equals value, giving the int64 maximum; digit 8 fails because (limit-8)/10 is one less.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

std::optional<NumberedItem> numberedItem(const QString& trimmedLine) {
    const qsizetype dot = trimmedLine.indexOf(QLatin1Char('.'));
    // Gives -1 when there is no dot and 0 when the dot comes first, so ".5" is not a numbered
    // item.
    if (dot <= 0)
        return std::nullopt;
    const QStringView number = QStringView(trimmedLine).left(dot);
    if (!isInt64Literal(number))
        return std::nullopt;
    // The marker keeps the number as written and its dot: "07. Call back" gives marker "07." and
    // text "Call back". "1.5" gives marker "1." and text "5".
    return NumberedItem{trimmedLine.left(dot + 1), text::trimBlanks(trimmedLine.mid(dot + 1))};
}

NoteLine classifyLine(const QString& line) {
    const QString trimmed = text::trimBlanks(line);
    auto startsWith = [&](const char* prefix) { return trimmed.startsWith(QLatin1String(prefix)); };
    if (trimmed.isEmpty())
        return {};
    if (startsWith("### "))
        return {LineKind::Heading, 3, false, {}, trimmed.mid(4)};
    if (startsWith("## "))
        return {LineKind::Heading, 2, false, {}, trimmed.mid(3)};
    if (startsWith("# "))
        return {LineKind::Heading, 1, false, {}, trimmed.mid(2)};
    // Tick boxes must be tested before bullets, because "- [ ] " also starts with "- ".
    if (startsWith("- [ ] "))
        return {LineKind::Checkbox, 0, false, {}, trimmed.mid(6)};
    if (startsWith("- [x] ") || startsWith("- [X] "))
        return {LineKind::Checkbox, 0, true, {}, trimmed.mid(6)};
    if (startsWith("- ") || startsWith("* "))
        return {LineKind::Bullet, 0, false, {}, trimmed.mid(2)};
    // "-5. x" reaches this test, since "- " needs a blank after the dash. It becomes a numbered
    // item with marker "-5.".
    if (auto item = numberedItem(trimmed))
        return {LineKind::Numbered, 0, false, item->marker, item->text};
    return {LineKind::Paragraph, 0, false, {}, trimmed};
}

} // namespace nolari::notes
