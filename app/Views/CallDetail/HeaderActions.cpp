/*
 * Derives the header's nine buttons from the detail state as pure data; the same state always
 * gives the same list, so callers can compare lists entry by entry. Each entry lists, in order:
 * action, kind, visible, enabled, spinner, symbol, tint and text.
 */
#include "Views/CallDetail/HeaderActions.h"

namespace nolari::detail {

QList<HeaderAction> headerActions(const HeaderState& s) {
    const bool notesViewing = s.tab == Tab::Notes && !s.editing;
    const bool notesEditing = s.tab == Tab::Notes && s.editing;
    const bool hasText = !s.noteTextEmpty;
    // The notes and transcript copy buttons share one confirmation, so after a copy either shows a
    // green check mark. They are never both visible, since one needs the notes tab and the other
    // the transcript tab.
    const QString copySymbol = s.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    const Tint copyTint = s.copied ? Tint::Success : Tint::Ink;

    QList<HeaderAction> actions;
    actions.append({Action::CopyNotes, Kind::Icon, notesViewing, hasText, false, copySymbol, copyTint,
                    QStringLiteral("Copia negli appunti")});
    actions.append({Action::Export, Kind::Icon, notesViewing && hasText, true, false,
                    QStringLiteral("square.and.arrow.down"), Tint::Ink,
                    QStringLiteral("Esporta come Markdown")});
    actions.append({Action::Share, Kind::Icon, notesViewing && hasText, true, false,
                    QStringLiteral("square.and.arrow.up"), Tint::Ink, QStringLiteral("Condividi")});
    actions.append({Action::Email, Kind::Icon, notesViewing && hasText, s.callLoaded, s.generatingEmail,
                    QStringLiteral("envelope"), Tint::Accent, QStringLiteral("Email di follow-up")});
    actions.append({Action::Edit, Kind::Icon, notesViewing, s.callLoaded, false, QStringLiteral("pencil"),
                    Tint::Ink, QStringLiteral("Modifica le note")});
    // Enabled only with something to work from: a loaded call with transcript segments or notes
    // text. A call with neither keeps the button visible but disabled.
    actions.append({Action::Regenerate, Kind::Icon, notesViewing,
                    s.callLoaded && !(s.segmentsEmpty && s.noteTextEmpty), s.regenerating,
                    QStringLiteral("sparkles"), Tint::Accent, QStringLiteral("Ri-genera con l'AI")});
    actions.append({Action::CancelEdit,
                    Kind::Secondary,
                    notesEditing,
                    true,
                    false,
                    {},
                    Tint::Ink,
                    QStringLiteral("Annulla")});
    actions.append({Action::Save,
                    Kind::Primary,
                    notesEditing,
                    s.callLoaded,
                    false,
                    {},
                    Tint::Ink,
                    QStringLiteral("Salva")});
    // On the chat tab no entry is visible, since every visibility condition here needs the notes
    // or the transcript tab.
    actions.append({Action::CopyTranscript, Kind::Icon, s.tab == Tab::Transcript && !s.segmentsEmpty, true,
                    false, copySymbol, copyTint, QStringLiteral("Copia la trascrizione")});
    return actions;
}

} // namespace nolari::detail
