/*
 * Table-driven unit tests of the detail's text functions: which note text is shown, how a
 * transcript is flattened, how a title becomes an export file name, and how a tick box line or a
 * line of the notes text is toggled. Each case feeds a value straight in and compares the result,
 * and a nullopt result means the input is refused. The last test builds pseudo-random notes from a
 * fixed seed and requires `toggledNoteText` to agree with how `notes::classifyLine` draws each
 * line.
 */
#include "Views/CallDetail/DetailText.h"

#include "Views/CallDetail/NoteGrammar.h"

#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::detail;

namespace {

Note note(std::optional<QString> enhanced, const QString& raw) {
    // Each note gets fresh ids; only the rough and enhanced texts matter to these cases.
    return Note{QUuid::createUuid(), QUuid::createUuid(), raw, std::move(enhanced)};
}

TEST(DetailText, CurrentNoteTextPrefersTheEnhancedNotesEvenWhenEmpty) {
    struct Case {
        std::optional<Note> note;
        QString expected;
    };
    // An enhanced text that is present but empty still wins over the rough "x". Only a missing one
    // falls back to the rough notes, and no note gives an empty string.
    const Case cases[] = {
        {std::nullopt, QString()},
        {note(QString(), QStringLiteral("x")), QString()},
        {note(std::nullopt, QStringLiteral("x")), QStringLiteral("x")},
        {note(QStringLiteral("E"), QStringLiteral("x")), QStringLiteral("E")},
        {note(std::nullopt, QString()), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(currentNoteText(c.note), c.expected);
}

TranscriptSegment segment(Speaker speaker, const QString& text) {
    TranscriptSegment s;
    s.id = QUuid::createUuid();
    s.speaker = speaker;
    s.text = text;
    return s;
}

TEST(DetailText, TranscriptTextMergesRunsOfOneSpeaker) {
    struct Case {
        QList<TranscriptSegment> segments;
        QString expected;
    };
    // Traced: "Ciao" and " come va? " are trimmed and joined by a space into "Io: Ciao come va?".
    // The blank "  " of the same speaker is dropped, so "Bene." and "Tu?" form one run. Runs are
    // joined by newlines.
    const Case cases[] = {
        {{}, QString()},
        {{segment(Speaker::me, QStringLiteral("Ciao")), segment(Speaker::me, QStringLiteral(" come va? ")),
          segment(Speaker::remote, QStringLiteral("Bene.")), segment(Speaker::me, QStringLiteral("  ")),
          segment(Speaker::remote, QStringLiteral("Tu?"))},
         QStringLiteral("Io: Ciao come va?\nInterlocutore: Bene. Tu?")},
        // A blank segment between two segments of one speaker does not break their run.
        {{segment(Speaker::me, QStringLiteral("a")), segment(Speaker::remote, QStringLiteral("\n\t")),
          segment(Speaker::me, QStringLiteral("b"))},
         QStringLiteral("Io: a b")},
        {{segment(Speaker::me, QStringLiteral(" ")), segment(Speaker::remote, QString())}, QString()},
        {{segment(Speaker::remote, QStringLiteral("\u2028x\u0085"))}, QStringLiteral("Interlocutore: x")},
        {{segment(Speaker::remote, QStringLiteral("\u00A0\u2029x\r\n\u000B\u000C"))},
         QStringLiteral("Interlocutore: x")},
        // Inner line breaks are kept; only the ends are trimmed.
        {{segment(Speaker::me, QStringLiteral("a\nb"))}, QStringLiteral("Io: a\nb")},
        {{segment(Speaker::remote, QStringLiteral("a")), segment(Speaker::me, QStringLiteral("b")),
          segment(Speaker::remote, QStringLiteral("c"))},
         QStringLiteral("Interlocutore: a\nIo: b\nInterlocutore: c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(transcriptText(c.segments), c.expected);
    }
}

TEST(DetailText, ExportFilenameReplacesPathAndLineCharacters) {
    struct Case {
        std::optional<QString> title;
        QString expected;
    };
    // Each '/' and ':' becomes one space and is not collapsed, so "Call 3/4: piano" gives "Call 3
    // 4  piano". Backslash and '?' are kept.
    const Case cases[] = {
        {QStringLiteral("Call 3/4: piano"), QStringLiteral("Call 3 4  piano")},
        {QStringLiteral("  /  "), QStringLiteral("Note")},
        {std::nullopt, QStringLiteral("Note")},
        {QString(), QStringLiteral("Note")},
        {QStringLiteral("a\\b?c"), QStringLiteral("a\\b?c")},
        {QStringLiteral("a\tb\r\nc"), QStringLiteral("a b  c")},
        {QStringLiteral("\u00A0x\u00A0"), QStringLiteral("x")},
        {QStringLiteral("::"), QStringLiteral("Note")},
        {QStringLiteral("Riunione: \u201CPiano\u201D *2025*"),
         QStringLiteral("Riunione  \u201CPiano\u201D *2025*")},
        // Only blanks are trimmed: a trailing line separator is not one of the replaced characters.
        {QStringLiteral("x\u2028"), QStringLiteral("x\u2028")},
    };
    for (const auto& c : cases) {
        std::optional<Call> call;
        if (c.title)
            call = Call{QUuid::createUuid(), *c.title, QDateTime::currentDateTimeUtc(), std::nullopt};
        EXPECT_EQ(exportFilename(call), c.expected);
    }
}

TEST(DetailText, TogglesOnlyTheThreeCharactersOfTheBox) {
    struct Case {
        QString line;
        std::optional<QString> expected;
    };
    // Only the three characters of the box change: a space becomes x, and x or X becomes a space.
    // The indent, the rest of the label and a trailing CR stay.
    const Case cases[] = {
        {QStringLiteral("- [ ] Inviare offerta"), QStringLiteral("- [x] Inviare offerta")},
        {QStringLiteral("- [x] Inviare offerta"), QStringLiteral("- [ ] Inviare offerta")},
        {QStringLiteral("  - [X] Fatto"), QStringLiteral("  - [ ] Fatto")},
        {QStringLiteral("\t- [x] a"), QStringLiteral("\t- [ ] a")},
        {QStringLiteral("- [ ] a\r"), QStringLiteral("- [x] a\r")},
        {QStringLiteral("- [ ] - [ ] b"), QStringLiteral("- [x] - [ ] b")},
        {QStringLiteral(" \t - [x] a"), QStringLiteral(" \t - [ ] a")},
        // Only the space and the tab indent a box here, although the notes view draws a line
        // indented by another space separator as a tick box: such a click stores nothing.
        {QStringLiteral("\u00A0- [ ] a"), std::nullopt},
        {QStringLiteral(" \u2003\t\u3000- [x] a"), std::nullopt},
        {QStringLiteral("\t\u00A0- [x] a"), std::nullopt},
        {QStringLiteral("- [ ]"), std::nullopt},
        {QStringLiteral("* [ ] a"), std::nullopt},
        {QStringLiteral("- [x]a"), std::nullopt},
        {QStringLiteral("Nota - [ ] a"), std::nullopt},
        {QStringLiteral("-  [ ] a"), std::nullopt},
        {QStringLiteral("\u200B- [ ] a"), std::nullopt},
        {QStringLiteral("\n- [ ] a"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(toggledCheckboxLine(c.line), c.expected);
    }
}

TEST(DetailText, TogglesTheLineAtTheIndexOfTheNotesView) {
    const QString text = QStringLiteral("Azioni\n- [ ] a\n");
    struct Case {
        qsizetype index;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {1, QStringLiteral("Azioni\n- [x] a\n")},
        {0, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(toggledNoteText(text, c.index), c.expected);
    }
    // Every other line, blank and carriage-return endings included, stays as it was.
    const QString crlf = QStringLiteral("# T\r\n\r\n- [x] uno\r\n- [ ] due\r\n");
    // Index 3 is "- [ ] due", because index 1 is the blank line. Every CRLF ending stays as
    // written.
    EXPECT_EQ(toggledNoteText(crlf, 3), QStringLiteral("# T\r\n\r\n- [x] uno\r\n- [x] due\r\n"));
    EXPECT_EQ(toggledNoteText(QString(), 0), std::nullopt);
}

// Ties the notes view's reading of a line to the rewrite: every line the view draws as a tick
// box and indents with spaces and tabs alone toggles, keeps its label, and two toggles give the
// lower-case form back; one indented by any other space separator toggles nothing.
TEST(DetailText, EveryTickBoxTheViewDrawsCanBeToggled) {
    const QString indents[] = {QString(),
                               QStringLiteral(" "),
                               QStringLiteral("\t"),
                               QStringLiteral("\u00A0"),
                               QStringLiteral("\u2003 "),
                               QStringLiteral("\u3000")};
    const QString prefixes[] = {QStringLiteral("- [ ] "), QStringLiteral("- [x] "), QStringLiteral("- [X] "),
                                QStringLiteral("- [ ]"),  QStringLiteral("* [ ] "), QStringLiteral("- [] "),
                                QStringLiteral("## "),    QStringLiteral("1. ")};
    const QString labels[] = {QString(),
                              QStringLiteral("a"),
                              QStringLiteral(" a "),
                              QStringLiteral("**b** [l](x)"),
                              QStringLiteral("a\r"),
                              QStringLiteral("\u00A0")};
    // A fixed seed makes the 400 generated texts the same on every run. Each has one to six lines,
    // each line a random indent, prefix and label.
    QRandomGenerator random(20240517);
    for (int n = 0; n < 400; ++n) {
        QStringList lines;
        const int count = 1 + int(random.bounded(6));
        for (int i = 0; i < count; ++i) {
            lines.append(indents[random.bounded(int(std::size(indents)))] +
                         prefixes[random.bounded(int(std::size(prefixes)))] +
                         labels[random.bounded(int(std::size(labels)))]);
        }
        const QString text = lines.join(QLatin1Char('\n'));
        const QStringList viewLines = notes::splitLines(text);
        // No label holds a '\n', so joining by '\n' must give back exactly the generated lines to
        // the view.
        ASSERT_EQ(viewLines.size(), count);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(viewLines[i].toStdString());
            const notes::NoteLine shown = notes::classifyLine(viewLines[i]);
            if (shown.kind != notes::LineKind::Checkbox) {
                // A box with nothing after it is drawn as a bullet (no button), so only the other
                // kinds are sure to give nothing.
                if (shown.kind != notes::LineKind::Bullet) {
                    EXPECT_EQ(toggledNoteText(text, i), std::nullopt);
                }
                continue;
            }
            const std::optional<QString> once = toggledNoteText(text, i);
            const QString line = viewLines[i];
            // No indent holds a '-', so everything before the first dash is the indent.
            const qsizetype boxAt = line.indexOf(QLatin1Char('-'));
            const bool plainIndent = std::all_of(line.begin(), line.begin() + boxAt, [](QChar c) {
                return c == QLatin1Char(' ') || c == QLatin1Char('\t');
            });
            // Any other space separator in the indent makes the line refused, even though the view
            // draws it as a tick box.
            if (!plainIndent) {
                EXPECT_EQ(once, std::nullopt);
                continue;
            }
            ASSERT_TRUE(once.has_value());
            const QStringList onceLines = notes::splitLines(*once);
            const notes::NoteLine after = notes::classifyLine(onceLines[i]);
            EXPECT_EQ(after.kind, notes::LineKind::Checkbox);
            EXPECT_EQ(after.checked, !shown.checked);
            EXPECT_EQ(after.text, shown.text);
            // Every other line must come back exactly as the view split it.
            for (int j = 0; j < count; ++j) {
                if (j != i) {
                    EXPECT_EQ(onceLines[j], viewLines[j]);
                }
            }
            const std::optional<QString> twice = toggledNoteText(*once, i);
            ASSERT_TRUE(twice.has_value());
            QString expected = viewLines[i];
            // After two toggles a "[X]" box returns as "[x]", because a ticked box is always
            // written lower case.
            expected.replace(QStringLiteral("- [X] "), QStringLiteral("- [x] "));
            EXPECT_EQ(notes::splitLines(*twice)[i], expected);
        }
    }
}

} // namespace
