/*
 * Checks the line grammar of notes. splitLines cuts text at line feeds only. classifyLine sorts
 * one line into blank, heading, checkbox, bullet, numbered or paragraph, taking the first rule
 * that matches and trimming surrounding whitespace. The cases pin down the edges of each rule:
 * Unicode spaces, markers with nothing after them, and numbered markers whose digits must fit a
 * signed 64-bit value.
 */
#include "Views/CallDetail/NoteGrammar.h"

#include <gtest/gtest.h>

using namespace nolari::notes;

namespace {

struct SplitCase {
    QString text;
    QStringList lines;
};

TEST(NoteGrammar, SplitsAtEveryLineFeedKeepingEmptyLines) {
    // n line feeds give n+1 lines, so empty text is one empty line and a trailing feed adds an
    // empty last line. Carriage returns and Unicode line separators stay inside the line.
    const SplitCase cases[] = {
        {QString(), {QString()}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("\n\n"), {QString(), QString(), QString()}},
        {QStringLiteral("a\r\nb"), {QStringLiteral("a\r"), QStringLiteral("b")}},
        {QStringLiteral("a\rb\u2028c"), {QStringLiteral("a\rb\u2028c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(splitLines(c.text), c.lines);
    }
}

struct LineCase {
    QString line;
    NoteLine expected;
};

NoteLine blank() {
    return {};
}
NoteLine heading(int level, const char* text) {
    // Relies on NoteLine's member order: kind, level, checked, marker, text.
    return {LineKind::Heading, level, false, {}, QString::fromUtf8(text)};
}
NoteLine box(bool checked, const char* text) {
    return {LineKind::Checkbox, 0, checked, {}, QString::fromUtf8(text)};
}
NoteLine bullet(const char* text) {
    return {LineKind::Bullet, 0, false, {}, QString::fromUtf8(text)};
}
NoteLine numbered(const char* marker, const char* text) {
    return {LineKind::Numbered, 0, false, QString::fromUtf8(marker), QString::fromUtf8(text)};
}
NoteLine paragraph(const char* text) {
    return {LineKind::Paragraph, 0, false, {}, QString::fromUtf8(text)};
}

// Whitespace includes tabs, no-break spaces, em spaces and ideographic spaces. Trailing carriage
// returns are not trimmed, so "a\r" stays a paragraph with its "\r".
TEST(NoteGrammar, ClassifiesEachLineByTheFirstMatchingRule) {
    // A heading needs one to three "#" followed by a space; four make a paragraph. A checkbox
    // needs "- ", then "[ ]", "[x]" or "[X]", a space and some text. Otherwise the bracket becomes
    // bullet text, and a "*" bullet never becomes a checkbox. "+" is not a bullet marker. A
    // numbered marker is an optional single sign, ASCII digits and a dot, with no space needed
    // after it, so "3.5 milioni" splits into "3." and "5 milioni".
    const LineCase cases[] = {
        {QString(), blank()},
        {QStringLiteral("   "), blank()},
        {QStringLiteral("\t\u00A0\u3000"), blank()},
        {QStringLiteral("### Azioni"), heading(3, "Azioni")},
        {QStringLiteral("## Azioni"), heading(2, "Azioni")},
        {QStringLiteral("# Azioni"), heading(1, "Azioni")},
        {QStringLiteral("  ## Azioni  "), heading(2, "Azioni")},
        {QStringLiteral("#Azioni"), paragraph("#Azioni")},
        {QStringLiteral("#### Azioni"), paragraph("#### Azioni")},
        {QStringLiteral("## 1. Obiettivi"), heading(2, "1. Obiettivi")},
        {QStringLiteral("- [ ] Inviare offerta"), box(false, "Inviare offerta")},
        {QStringLiteral("   - [x] Inviare offerta"), box(true, "Inviare offerta")},
        {QStringLiteral("- [X] ok"), box(true, "ok")},
        {QStringLiteral("\u00A0- [ ] a"), box(false, "a")},
        {QStringLiteral("\t\u2003- [x] a"), box(true, "a")},
        {QStringLiteral("- [ ] "), bullet("[ ]")},
        {QStringLiteral("- [x]"), bullet("[x]")},
        {QStringLiteral("- [x]a"), bullet("[x]a")},
        {QStringLiteral("* [ ] x"), bullet("[ ] x")},
        {QStringLiteral("- punto"), bullet("punto")},
        {QStringLiteral("* punto"), bullet("punto")},
        {QStringLiteral("+ punto"), paragraph("+ punto")},
        {QStringLiteral("-punto"), paragraph("-punto")},
        {QStringLiteral("3.5 milioni"), numbered("3.", "5 milioni")},
        {QStringLiteral("1.500 clienti"), numbered("1.", "500 clienti")},
        {QStringLiteral("2024.05.10 riunione"), numbered("2024.", "05.10 riunione")},
        {QStringLiteral("1."), numbered("1.", "")},
        {QStringLiteral("1.  \u00A0Obiettivi\t"), numbered("1.", "Obiettivi")},
        {QStringLiteral("07. x"), numbered("07.", "x")},
        {QStringLiteral("+3. x"), numbered("+3.", "x")},
        {QStringLiteral("-1. x"), numbered("-1.", "x")},
        {QStringLiteral("+-1. x"), paragraph("+-1. x")},
        {QStringLiteral("+. x"), paragraph("+. x")},
        {QStringLiteral(". x"), paragraph(". x")},
        {QStringLiteral("1 . x"), paragraph("1 . x")},
        {QStringLiteral("punto 1.2"), paragraph("punto 1.2")},
        {QStringLiteral("9223372036854775807. x"), numbered("9223372036854775807.", "x")},
        {QStringLiteral("9223372036854775808. x"), paragraph("9223372036854775808. x")},
        {QStringLiteral("-9223372036854775808. x"), numbered("-9223372036854775808.", "x")},
        {QStringLiteral("-9223372036854775809. x"), paragraph("-9223372036854775809. x")},
        {QStringLiteral("00000000000000000000000000001. x"), numbered("00000000000000000000000000001.", "x")},
        {QStringLiteral("12345678901234567890. x"), paragraph("12345678901234567890. x")},
        {QStringLiteral("\u0663. x"), paragraph("\u0663. x")},
        {QStringLiteral("\uFF11. x"), paragraph("\uFF11. x")},
        {QStringLiteral("a\r"), paragraph("a\r")},
        {QStringLiteral("- [ ] a\r"), box(false, "a\r")},
        {QStringLiteral("  testo libero  "), paragraph("testo libero")},
    };
    // Fields are compared one by one, so a failure names the field that differs. Numbers beyond
    // the 64-bit range, such as 9223372036854775808 or -9223372036854775809, make the line a
    // paragraph, while leading zeros do not count against the range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const NoteLine got = classifyLine(c.line);
        EXPECT_EQ(int(got.kind), int(c.expected.kind));
        EXPECT_EQ(got.level, c.expected.level);
        EXPECT_EQ(got.checked, c.expected.checked);
        EXPECT_EQ(got.marker, c.expected.marker);
        EXPECT_EQ(got.text, c.expected.text);
    }
}

} // namespace
