/*
 * Builds the two texts of a notes request. The system text is the fixed base, optionally followed
 * by the chosen template's addendum. The user text puts the rough notes (or a placeholder) under
 * one heading and the capped transcript under a second.
 */
#include "core/Notes/EnhancementPrompt.h"

#include "core/Notes/PromptText.h"

namespace nolari::EnhancementPrompt {

QString base() {
    return QStringLiteral(
        "Sei un assistente che trasforma appunti scarni presi durante una riunione, insieme alla "
        "trascrizione integrale della call, in note pulite e strutturate in italiano.\n"
        "Regole:\n"
        "- Scrivi in italiano corretto, tono professionale ma asciutto.\n"
        "- Parti dagli appunti dell'utente come scaletta; arricchiscili col contesto della "
        "trascrizione.\n"
        "- Struttura: sintesi breve, punti discussi, decisioni, prossimi passi (se presenti nella "
        "call).\n"
        "- Ogni prossimo passo / action item va reso come checkbox Markdown non spuntata, es. "
        "\"- [ ] Invia il preventivo entro venerdì\".\n"
        "- Non inventare fatti non presenti nella trascrizione.\n"
        "- Output in Markdown, pronto da inviare al cliente.");
}

QString system(const NoteTemplate& noteTemplate) {
    if (noteTemplate.addendum.isEmpty())
        return base();
    // The base text has no final newline, so this one puts the addendum on a line of its own.
    return base() + u'\n' + noteTemplate.addendum;
}

QString user(const QString& bullets, const QString& transcript) {
    QString prompt = QStringLiteral("## Appunti dell'utente\n");
    // With no notes, the placeholder tells the model to derive everything from the transcript.
    prompt +=
        bullets.isEmpty() ? QStringLiteral("(nessun appunto: ricava tutto dalla trascrizione)") : bullets;
    prompt += QStringLiteral("\n\n## Trascrizione integrale della call\n");
    // The transcript is capped even when empty; unlike the e-mail prompt there is no placeholder
    // for it.
    prompt += PromptText::capped(transcript, PromptText::maxTranscriptChars);
    return prompt;
}

} // namespace nolari::EnhancementPrompt
