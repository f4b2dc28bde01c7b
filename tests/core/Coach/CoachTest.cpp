/*
 * Table tests for the coach's helpers (transcript window, prompt texts, bullet parsing and the
 * proactive trigger) plus one exchange of AnthropicCoachBackend with a fake messages server. The
 * helpers below build numbered segments and their expected lines with the same speaker labels: odd
 * numbers remote as "Interlocutore: n", even ones the user as "Io: n".
 */
#include "core/Backends/AnthropicErrors.h"
#include "core/Coach/AnthropicCoachBackend.h"
#include "core/Coach/CoachPrompt.h"
#include "core/Coach/ProactiveTrigger.h"
#include "core/Coach/TranscriptWindow.h"
#include "core/Text/Text.h"
#include "support/FakeMessagesServer.h"
#include "support/GoldenText.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace nolari;
using namespace nolari::test;

namespace {

// A final segment with null ids and start 0.
TranscriptSegment segment(Speaker speaker, const QString& text) {
    return TranscriptSegment{QUuid(), QUuid(), speaker, text, 0, true};
}

// Segments "1" to "count", odd ones remote and even ones the user, matching what lines produces.
QList<TranscriptSegment> numbered(int count) {
    QList<TranscriptSegment> segments;
    for (int i = 1; i <= count; ++i)
        segments.append(segment(i % 2 ? Speaker::remote : Speaker::me, QString::number(i)));
    return segments;
}

// The expected window for numbers from..to: one labelled line each, joined by newlines, with no
// trailing newline.
QString lines(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out.append((i % 2 ? QStringLiteral("Interlocutore: ") : QStringLiteral("Io: ")) + QString::number(i));
    return out.join(u'\n');
}

} // namespace

// The window walks back from the newest line, keeps at most maxTurns lines and returns them oldest
// first. It counts user-perceived characters of the label, the text and each joining newline. It
// stops at the first line that does not fit rather than skipping it, so an older short line is
// lost too.
TEST(TranscriptWindow, RecentTable) {
    // "Io: " and "Interlocutore: " cost 4 and 15 characters.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // With labels these lines cost 5, 2000 and 1999 characters, so the last two plus one newline
    // fill 4000 exactly. "Io: x" would need 6 more.
    const QList<TranscriptSegment> twoLong{segment(Speaker::me, "x"),
                                           segment(Speaker::remote, QString(1985, u'a')),
                                           segment(Speaker::me, QString(1995, u'b'))};
    struct Case {
        const char* name;
        QList<TranscriptSegment> segments;
        int maxTurns;
        int maxChars;
        QString expected;
    };
    const Case cases[] = {
        {"all, oldest first", numbered(3), 40, 4000, lines(1, 3)},
        {"only the last 40", numbered(50), 40, 4000, lines(11, 50)},
        {"2000 + 1 + 1999 is exactly 4000; the older line is left out", twoLong, 40, 4000,
         "Interlocutore: " + QString(1985, u'a') + "\nIo: " + QString(1995, u'b')},
        {"newest line over the limit",
         {segment(Speaker::me, "a"), segment(Speaker::remote, QString(3986, u'z'))},
         40,
         4000,
         ""},
        {"no turns", numbered(3), 0, 4000, ""},
        {"empty text keeps its label", {segment(Speaker::me, "")}, 40, 4000, "Io: "},
        // "Io: " + 10 family emoji = 14 user-perceived characters, 84 UTF-16 units.
        {"emoji cost one character each",
         {segment(Speaker::remote, "ciao"), segment(Speaker::me, family.repeated(10))},
         40,
         14 + 1 + 19,
         "Interlocutore: ciao\nIo: " + family.repeated(10)},
        {"stops at the first line that does not fit",
         {segment(Speaker::me, "a"), segment(Speaker::me, QString(30, u'b')), segment(Speaker::me, "c")},
         40,
         20,
         "Io: c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptWindow::recent(c.segments, c.maxTurns, c.maxChars), c.expected);
    }
}

// The system prompt must match the golden file and its grapheme and byte counts. Empty inputs
// become placeholder lines. Notes of a single space are kept verbatim, so only truly empty notes
// get the placeholder. Key terms are joined with ", ".
TEST(CoachPrompt, SystemAndUser) {
    const QString system = CoachPrompt::system();
    EXPECT_EQ(system, readGolden(QStringLiteral(NOLARI_GOLDEN_DIR "/coach-system.txt")));
    EXPECT_EQ(text::graphemeCount(system), 479);
    EXPECT_EQ(system.toUtf8().size(), 480);
    EXPECT_EQ(CoachPrompt::user({}, {}, {}),
              QStringLiteral("## Conversazione recente\n(nessuna battuta ancora trascritta)\n\n"
                             "## Appunti dell'utente\n(nessun appunto)\n\n"
                             "## Termini/contesto rilevanti\n(nessuno)\n\n"
                             "Suggerisci ora 2-3 spunti su cosa dire."));
    EXPECT_EQ(CoachPrompt::user(QStringLiteral("Io: sì"), QStringLiteral(" "), {"Acme", "CRM"}),
              QStringLiteral(
                  "## Conversazione recente\nIo: sì\n\n## Appunti dell'utente\n \n\n"
                  "## Termini/contesto rilevanti\nAcme, CRM\n\nSuggerisci ora 2-3 spunti su cosa dire."));
}

// A line counts as a tip when it starts with "-", "*", "•" or a run of digit characters (including
// other Unicode digit characters) followed by "." or ")" and then whitespace. The marker and
// surrounding spaces are stripped. When any line is a tip, the other lines are dropped; when none
// is, every non-blank trimmed line is kept. In these cases "3.5", "1.x", "1.", "a)", "-nessuno"
// and "(1)" are not markers, a tab after "10)" is, and CRLF endings are handled.
TEST(AnthropicCoachBackend, ParseBulletsTable) {
    const std::pair<const char*, QStringList> cases[] = {
        {"- Chiedi il budget\n- Proponi una demo\n- Fissa il prossimo passo",
         {"Chiedi il budget", "Proponi una demo", "Fissa il prossimo passo"}},
        {"1. primo\n2) secondo", {"primo", "secondo"}},
        {"3.5 milioni di budget\n- vero spunto", {"vero spunto"}},
        {"3.5 milioni di budget", {"3.5 milioni di budget"}}, // no tip at all: every line
        {"\u00BD. metà\n\u00B2) quadrato\n\u0663. arabo", {"metà", "quadrato", "arabo"}},
        {"1.x\n1.\n- ok", {"ok"}},
        {"Ecco cosa dire:\n* solo questo\nBuona fortuna", {"solo questo"}},
        {"\u2022 a\n  \u2022   b  ", {"a", "b"}},
        {"Prima riga\n\n  Seconda riga  \n", {"Prima riga", "Seconda riga"}},
        {"  \n\t\n", {}},
        {"", {}},
        {"- uno\r\n- due\r\n", {"uno", "due"}},
        {"a) lettera\n10)\tdieci", {"dieci"}},
        {"-nessuno spazio\n(1) tra parentesi", {"-nessuno spazio", "(1) tra parentesi"}},
    };
    for (const auto& [answer, tips] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(AnthropicCoachBackend::parseBullets(QString::fromUtf8(answer)), tips);
    }
}

// The trigger fires only when enabled, not loading, the latest final came from the remote speaker,
// at least quietSpell has passed since it, and it has not already fired for that final's time. The
// table puts quietSpell above 3.9 s and at most 4 s.
TEST(ProactiveTrigger, ShouldFireTable) {
    using namespace std::chrono_literals;
    using Time = ProactiveTrigger::Clock::time_point;
    // Time points are offsets from the clock's epoch; only differences between them matter.
    const Time heard(100s);
    const Time later(200s);
    struct Case {
        const char* name;
        bool enabled;
        bool loading;
        std::optional<Speaker> speaker;
        std::optional<Time> lastFinalAt;
        std::chrono::milliseconds quiet;
        std::optional<Time> firedFor;
        bool expected;
    };
    const Case cases[] = {
        {"the other party spoke 4 s ago", true, false, Speaker::remote, heard, 4000ms, std::nullopt, true},
        {"3.9 s ago", true, false, Speaker::remote, heard, 3900ms, std::nullopt, false},
        {"the user spoke last", true, false, Speaker::me, heard, 9000ms, std::nullopt, false},
        {"loading", true, true, Speaker::remote, heard, 9000ms, std::nullopt, false},
        {"switched off", false, false, Speaker::remote, heard, 9000ms, std::nullopt, false},
        {"no final yet", true, false, std::nullopt, std::nullopt, 9000ms, std::nullopt, false},
        {"already fired for that final", true, false, Speaker::remote, heard, 9000ms, heard, false},
        {"a newer final of the other party", true, false, Speaker::remote, later, 4000ms, heard, true},
    };
    const ProactiveTrigger trigger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // now is the last final's time, or heard when there is none, plus the case's quiet span.
        // For example, heard at 100 s plus 4000 ms gives 104 s.
        const Time now = c.lastFinalAt.value_or(heard) + c.quiet;
        EXPECT_EQ(trigger.shouldFire(c.enabled, c.loading, c.speaker, c.lastFinalAt, now,
                                     ProactiveTrigger::quietSpell, c.firedFor),
                  c.expected);
    }
}

// The CRLF answer is parsed into two tips. The body carries the coach system prompt, max_tokens
// 350 and one user message with no history. A 503 becomes an httpStatus error carrying the raw
// body.
TEST(AnthropicCoachBackend, OverTheWire) {
    FakeMessagesServer server;
    ASSERT_TRUE(server.listen());
    QNetworkAccessManager network;
    AnthropicCoachBackend backend(server.directKeyConfig(), QStringLiteral("claude-sonnet-5"), &network);

    server.enqueue(ScriptedResponse::text(QStringLiteral("- Chiedi i tempi\r\n- Proponi una demo")));
    const auto outcome = runTask(backend.suggest(QStringLiteral("Interlocutore: costa troppo"),
                                                 QStringLiteral("budget"), {QStringLiteral("Acme")}));
    EXPECT_EQ(outcome.value, (QStringList{"Chiedi i tempi", "Proponi una demo"}));
    const QJsonObject body = server.lastRequest().json();
    EXPECT_EQ(body.value("system").toString(), CoachPrompt::system());
    EXPECT_EQ(body.value("max_tokens").toInt(), 350);
    EXPECT_EQ(
        body.value("messages").toArray(),
        (QJsonArray{QJsonObject{{"role", "user"},
                                {"content", CoachPrompt::user(QStringLiteral("Interlocutore: costa troppo"),
                                                              QStringLiteral("budget"), {"Acme"})}}}));

    server.enqueue(ScriptedResponse::raw(503, "occupato"));
    EXPECT_EQ(runTask(backend.suggest({}, {}, {})).errorAs<CoachError>(),
              CoachError::httpStatus(503, QStringLiteral("occupato")));
}
