/*
 * Checks headerActions, which turns a HeaderState into the complete list of header buttons, each
 * with visibility, enablement, spinner, symbol, tint, help text and kind. summary renders only the
 * visible buttons, so each table row can state the expected bar in one line. The second test fixes
 * the full list of nine buttons in order, along with their icons, help texts, tints and the kinds
 * of the edit buttons.
 */
#include "Views/CallDetail/HeaderActions.h"

#include <QMetaEnum>
#include <gtest/gtest.h>

using namespace nolari::detail;

namespace {

// The visible buttons in order: their action, then "-" when disabled, "*" with a spinner in
// their place and "✓" while the copy confirmation shows its check mark in green.
std::string summary(const QList<HeaderAction>& actions) {
    // QMetaEnum::fromType needs Action to be known to Qt's meta-object system. The summary
    // therefore prints the enum's own key names.
    const QMetaEnum names = QMetaEnum::fromType<Action>();
    std::string out;
    for (const HeaderAction& a : actions) {
        if (!a.visible)
            continue;
        if (!out.empty())
            out += ' ';
        // For example, a visible, enabled CopyNotes that shows the green check mark is written as
        // "CopyNotes✓".
        out += names.valueToKey(int(a.action));
        if (!a.enabled)
            out += '-';
        if (a.spinner)
            out += '*';
        // The check mark counts only together with the Success tint. A checkmark symbol in any
        // other tint is not reported as the copy confirmation.
        if (a.symbol == QStringLiteral("checkmark") && a.tint == Tint::Success)
            out += "✓";
    }
    return out;
}

struct Row {
    const char* name;
    HeaderState state;
    const char* expected;
};

// Builds a state for a loaded call. The arguments are inverted because HeaderState stores
// emptiness: notes(true, false) means there is note text but no transcript segments.
HeaderState notes(bool text, bool segments) {
    HeaderState s;
    s.callLoaded = true;
    s.noteTextEmpty = !text;
    s.segmentsEmpty = !segments;
    return s;
}
// Takes a plain function pointer, so only captureless lambdas fit. It changes and returns a copy,
// leaving the base state as it was.
HeaderState with(HeaderState s, void (*change)(HeaderState&)) {
    change(s);
    return s;
}

TEST(HeaderActions, ButtonsFollowTabTextSegmentsAndRunningTasks) {
    // Without note text, Export, Share and Email are hidden and CopyNotes is disabled. Regenerate
    // needs segments. Editing replaces the whole bar with cancel and save. The transcript tab
    // shows only its copy button, and only when there are segments. The chat tab shows nothing.
    const Row rows[] = {
        {"notes and segments", notes(true, true), "CopyNotes Export Share Email Edit Regenerate"},
        {"segments but no note", notes(false, true), "CopyNotes- Edit Regenerate"},
        {"neither", notes(false, false), "CopyNotes- Edit Regenerate-"},
        {"note text without segments", notes(true, false), "CopyNotes Export Share Email Edit Regenerate"},
        {"copied", with(notes(true, true), [](HeaderState& s) { s.copied = true; }),
         "CopyNotes✓ Export Share Email Edit Regenerate"},
        {"regenerating", with(notes(true, true), [](HeaderState& s) { s.regenerating = true; }),
         "CopyNotes Export Share Email Edit Regenerate*"},
        {"drafting e-mail", with(notes(true, true), [](HeaderState& s) { s.generatingEmail = true; }),
         "CopyNotes Export Share Email* Edit Regenerate"},
        {"both tasks",
         with(notes(true, true), [](HeaderState& s) { s.generatingEmail = s.regenerating = true; }),
         "CopyNotes Export Share Email* Edit Regenerate*"},
        {"editing", with(notes(true, true), [](HeaderState& s) { s.editing = true; }), "CancelEdit Save"},
        {"editing, copied", with(notes(true, true), [](HeaderState& s) { s.editing = s.copied = true; }),
         "CancelEdit Save"},
        {"transcript", with(notes(true, true), [](HeaderState& s) { s.tab = Tab::Transcript; }),
         "CopyTranscript"},
        {"transcript copied",
         with(notes(true, true), [](HeaderState& s) { s.tab = Tab::Transcript, s.copied = true; }),
         "CopyTranscript✓"},
        {"transcript without segments",
         with(notes(true, false), [](HeaderState& s) { s.tab = Tab::Transcript; }), ""},
        {"transcript while editing notes",
         with(notes(true, true), [](HeaderState& s) { s.tab = Tab::Transcript, s.editing = true; }),
         "CopyTranscript"},
        {"chat", with(notes(true, true), [](HeaderState& s) { s.tab = Tab::Chat; }), ""},
        // Nothing could be read: nothing may be edited, regenerated or drafted from it.
        {"no call loaded", HeaderState{}, "CopyNotes- Edit- Regenerate-"},
    };
    // SCOPED_TRACE labels any failure with the row's name, since every row runs in the same test.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(summary(headerActions(row.state)), row.expected);
    }
}

TEST(HeaderActions, IconsHelpTextsAndTints) {
    HeaderState s = notes(true, true);
    const QList<HeaderAction> actions = headerActions(s);
    // headerActions returns hidden buttons too, so the count covers six note buttons, two edit
    // buttons and the transcript copy button.
    ASSERT_EQ(actions.size(), 9);
    struct Expected {
        const char* symbol;
        Tint tint;
        const char* text;
    };
    const Expected expected[] = {
        {"doc.on.doc", Tint::Ink, "Copia negli appunti"},
        {"square.and.arrow.down", Tint::Ink, "Esporta come Markdown"},
        {"square.and.arrow.up", Tint::Ink, "Condividi"},
        {"envelope", Tint::Accent, "Email di follow-up"},
        {"pencil", Tint::Ink, "Modifica le note"},
        {"sparkles", Tint::Accent, "Ri-genera con l'AI"},
        {"", Tint::Ink, "Annulla"},
        {"", Tint::Ink, "Salva"},
        {"doc.on.doc", Tint::Ink, "Copia la trascrizione"},
    };
    for (int i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i].symbol, QString::fromUtf8(expected[i].symbol));
        EXPECT_EQ(actions[i].tint, expected[i].tint);
        EXPECT_EQ(actions[i].text, QString::fromUtf8(expected[i].text));
    }
    // Of the two edit buttons, cancelling is the secondary one and saving the primary one.
    EXPECT_EQ(actions[6].kind, Kind::Secondary);
    EXPECT_EQ(actions[7].kind, Kind::Primary);
}

} // namespace
