/*
 * Pins the prompt texts sent to the model and the helpers around them. These cover the enhancement
 * system prompt against a golden file plus each template's addendum, and the user prompts'
 * headings and empty-input placeholders. They also cover transcript capping by user-perceived
 * characters, the title cleaner's table and the realtime note trigger's decision table. The cut
 * cases are built for any limit n, so the same edge cases check both PromptText::capped with its
 * marker and the title excerpt without one.
 */
#include "core/Notes/AnthropicTitleBackend.h"
#include "core/Notes/EnhancementPrompt.h"
#include "core/Notes/PromptText.h"
#include "core/Notes/RealtimeNoteTrigger.h"
#include "core/Notes/TitlePrompt.h"
#include "core/Text/Text.h"
#include "support/GoldenText.h"

#include <gtest/gtest.h>

using namespace nolari;

namespace {

QString golden(const char* name) {
    // Golden files are read from the directory named by NOLARI_GOLDEN_DIR, a string literal joined
    // at compile time with the slash.
    return test::readGolden(QStringLiteral(NOLARI_GOLDEN_DIR "/") + QString::fromUtf8(name));
}

NoteTemplate withAddendum(const QString& addendum) {
    // general has an empty addendum, so the returned template differs only by the one given.
    NoteTemplate t = NoteTemplate::general();
    t.addendum = addendum;
    return t;
}

} // namespace

TEST(EnhancementPrompt, BaseIsTheEightFixedLines) {
    const QString base = EnhancementPrompt::base();
    EXPECT_EQ(base, golden("enhancement-system-base.txt"));
    // Three counts beside the golden comparison guard against editing the golden file together
    // with the code: 662 graphemes, 663 bytes and 7 newlines for eight lines.
    EXPECT_EQ(text::graphemeCount(base), 662);
    EXPECT_EQ(base.toUtf8().size(), 663);
    EXPECT_EQ(base.count(u'\n'), 7);
}

TEST(EnhancementPrompt, SystemAddsTheAddendumUntrimmed) {
    EXPECT_EQ(EnhancementPrompt::system(NoteTemplate::general()), EnhancementPrompt::base());
    // The addendum is joined with a single newline and keeps its surrounding spaces.
    EXPECT_EQ(EnhancementPrompt::system(withAddendum(QStringLiteral("  x  "))),
              EnhancementPrompt::base() + QStringLiteral("\n  x  "));
    for (const NoteTemplate& t : NoteTemplate::allCases()) {
        SCOPED_TRACE(t.id.toStdString());
        const QString system = EnhancementPrompt::system(t);
        EXPECT_TRUE(system.startsWith(EnhancementPrompt::base()));
        // For each built-in, the length is the base plus one newline and the addendum when there
        // is one, so general adds nothing.
        EXPECT_EQ(system.size(),
                  EnhancementPrompt::base().size() + (t.addendum.isEmpty() ? 0 : 1 + t.addendum.size()));
    }
}

TEST(EnhancementPrompt, UserPromptSections) {
    // Empty notes are replaced by a placeholder telling the model to work from the transcript,
    // while an empty transcript leaves its heading followed by nothing.
    EXPECT_EQ(EnhancementPrompt::user(QString(), QString()),
              QStringLiteral("## Appunti dell'utente\n(nessun appunto: ricava tutto dalla trascrizione)"
                             "\n\n## Trascrizione integrale della call\n"));
    // Rough notes of only blanks are content, sent as they are.
    EXPECT_EQ(
        EnhancementPrompt::user(QStringLiteral("  \t"), QStringLiteral("Io: ciao")),
        QStringLiteral("## Appunti dell'utente\n  \t\n\n## Trascrizione integrale della call\nIo: ciao"));
}

TEST(TitlePrompt, SystemAndUser) {
    const QString system = TitlePrompt::system();
    EXPECT_EQ(system, golden("title-system.txt"));
    EXPECT_EQ(text::graphemeCount(system), 217);
    EXPECT_EQ(system.toUtf8().size(), 217);
    // Unlike the enhancement prompt, the title prompt uses a placeholder for both empty notes and
    // an empty transcript.
    EXPECT_EQ(TitlePrompt::user(QString(), QString()),
              QStringLiteral("## Note della call\n(vuote)\n\n## Estratto trascrizione\n(vuota)"));
    EXPECT_EQ(TitlePrompt::user(QStringLiteral(" "), QStringLiteral("Io: sì")),
              QStringLiteral("## Note della call\n \n\n## Estratto trascrizione\nIo: sì"));
}

namespace {

struct CutCase {
    const char* name;
    QString text;
    QString expectedHead; // what is kept; the whole text when nothing is cut
    // Whether capped output should be expectedHead followed by the truncation marker.
    bool cut;
};

QString repeated(qsizetype count, const QString& piece = QStringLiteral("a")) {
    return piece.repeated(count);
}

// Cases around a limit of `n` user-perceived characters.
QList<CutCase> cutCases(qsizetype n) {
    const QString accent = QStringLiteral("e\u0301"); // e + combining acute
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // ZWJ family
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9"); // regional-indicator pair
    // Every case is sized against n. "combining mark at the cut" has n-1 a's, then e plus its
    // accent as the nth character, then b, so only b is dropped and the accent stays with its e.
    // "CRLF counts once" is n characters in n+1 UTF-16 units and must not be cut.
    return {
        {"exactly at the limit", repeated(n), repeated(n), false},
        {"one over", repeated(n + 1), repeated(n), true},
        {"combining mark at the cut", repeated(n - 1) + accent + "b", repeated(n - 1) + accent, true},
        {"combining mark straddling the limit", repeated(n - 1) + accent, repeated(n - 1) + accent, false},
        {"ZWJ family as the last character", repeated(n - 1) + family, repeated(n - 1) + family, false},
        {"flag after the cut", repeated(n) + flag, repeated(n), true},
        {"CRLF counts once", repeated(n - 2) + "\r\n" + "x", repeated(n - 2) + "\r\n" + "x", false},
        {"empty", QString(), QString(), false},
    };
}

} // namespace

TEST(PromptText, CapCutsOnUserPerceivedCharacters) {
    // 39 UTF-16 units but 41 UTF-8 bytes: the ellipsis is one unit and three bytes.
    EXPECT_EQ(PromptText::truncationMarker(), QStringLiteral("\n…[trascrizione troncata per lunghezza]"));
    EXPECT_EQ(PromptText::truncationMarker().size(), 39);
    EXPECT_EQ(PromptText::truncationMarker().toUtf8().size(), 41);
    for (const CutCase& c : cutCases(PromptText::maxTranscriptChars)) {
        SCOPED_TRACE(c.name);
        const QString capped = PromptText::capped(c.text, PromptText::maxTranscriptChars);
        // When nothing is cut, the text must come back unchanged, including the empty string.
        EXPECT_EQ(capped, c.cut ? c.expectedHead + PromptText::truncationMarker() : c.text);
    }
}

TEST(PromptText, PromptsCapTheTranscript) {
    const QString transcript = repeated(PromptText::maxTranscriptChars + 1);
    const QString head = repeated(PromptText::maxTranscriptChars);
    // The user prompt ends with the transcript section. One character over the limit gets the head
    // plus marker, while exactly the limit is sent whole.
    EXPECT_TRUE(EnhancementPrompt::user(QStringLiteral("x"), transcript)
                    .endsWith(QStringLiteral("call\n") + head + PromptText::truncationMarker()));
    EXPECT_TRUE(EnhancementPrompt::user(QStringLiteral("x"), head).endsWith(QStringLiteral("call\n") + head));
}

TEST(TitlePrompt, TranscriptExcerptIsCutWithoutMarker) {
    const QString prefix = QStringLiteral("## Note della call\nn\n\n## Estratto trascrizione\n");
    for (const CutCase& c : cutCases(TitlePrompt::maxTranscriptChars)) {
        // An empty transcript is skipped because TitlePrompt::user puts "(vuota)" in its place, as
        // checked above.
        if (c.text.isEmpty())
            continue;
        SCOPED_TRACE(c.name);
        // The title excerpt is cut to expectedHead with no marker appended, whatever the case's
        // cut flag says.
        EXPECT_EQ(TitlePrompt::user(QStringLiteral("n"), c.text), prefix + c.expectedHead);
    }
}

TEST(AnthropicTitleBackend, CleanTable) {
    // As the cases show, only the first line is kept and blanks are trimmed, U+00A0 included. One
    // trailing dot is dropped, so "Titolo.." keeps one, and wrapping quotes go. An answer made
    // only of quotes, dots and blanks cleans to empty.
    const std::pair<const char*, const char*> cases[] = {
        {"\u201CRiunione budget Q3.\u201D\nAltro testo", "Riunione budget Q3"},
        {"\n  Titolo", "Titolo"},
        {"\"Titolo\".", "Titolo\""}, // quotes go before the dot, so the closing quote stays
        {"Titolo..", "Titolo."},
        {"'Kickoff progetto'", "Kickoff progetto"},
        {"\"\u201D'. ", ""},
        {" \t\n", ""},
        {"Titolo\r\nAltro", "Titolo"},
        {"\u00A0Titolo \u00A0", "Titolo"},
        {"\" Titolo .\"", "Titolo"},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(AnthropicTitleBackend::clean(QString::fromUtf8(answer)), QString::fromUtf8(expected));
    }
}

TEST(RealtimeNoteTrigger, ShouldRunTable) {
    using namespace std::chrono_literals;
    const RealtimeNoteTrigger trigger;
    // A fixed time point on the trigger's clock keeps every case independent of real time.
    const auto t0 = RealtimeNoteTrigger::Clock::time_point(1000s);
    struct Case {
        const char* name;
        bool enabled;
        bool running;
        std::optional<RealtimeNoteTrigger::Clock::time_point> lastRunAt;
        std::chrono::milliseconds sinceLastRun;
        qsizetype chars;
        qsizetype charsAtLastRun;
        bool expected;
    };
    // The table expects 400 characters to be enough, and 399 not, when there is no earlier run.
    // After a run, 45 s must pass and at least 400 new characters must arrive: 1200 from 800
    // passes, 1199 does not. A running or disabled trigger never fires.
    const Case cases[] = {
        {"399 new characters", true, false, std::nullopt, 0ms, 399, 0, false},
        {"400 and no earlier run", true, false, std::nullopt, 0ms, 400, 0, true},
        {"44.9 s after the last run", true, false, t0, 44900ms, 1200, 800, false},
        {"45 s after the last run", true, false, t0, 45000ms, 1200, 800, true},
        {"enough time, too few new characters", true, false, t0, 90000ms, 1199, 800, false},
        {"running", true, true, std::nullopt, 0ms, 5000, 0, false},
        {"switched off", false, false, std::nullopt, 0ms, 5000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no earlier run, now is t0 itself, since those cases have a zero offset.
        const auto now = (c.lastRunAt ? *c.lastRunAt : t0) + c.sinceLastRun;
        EXPECT_EQ(trigger.shouldRun(c.enabled, c.running, c.lastRunAt, now,
                                    RealtimeNoteTrigger::previewInterval, c.chars, c.charsAtLastRun,
                                    RealtimeNoteTrigger::previewNewChars),
                  c.expected);
    }
}
