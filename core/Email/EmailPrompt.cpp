/*
 * Builds the two texts of a follow-up e-mail request. The system text fixes the answer format: an
 * "Oggetto:" line, a blank line, then the body, which is the shape AnthropicEmailBackend::parse
 * splits. The user text stacks headed sections for the notes and the transcript, then the closing
 * request.
 */
#include "core/Email/EmailPrompt.h"

#include "core/Notes/PromptText.h"

namespace nolari::EmailPrompt {

QString system() {
    return QStringLiteral(
        "Sei un assistente che scrive email di follow-up professionali dopo una call di vendita.\n"
        "In base agli appunti dell'utente e alla trascrizione della call, scrivi un'email di follow-up "
        "concisa e "
        "professionale per il cliente/interlocutore.\n"
        "Regole:\n"
        "- Rispondi in italiano, tono professionale ma cordiale.\n"
        "- Non inventare fatti non presenti negli appunti o nella trascrizione.\n"
        "- Nessun preambolo, nessuna spiegazione: produci SOLO l'output richiesto.\n"
        "\n"
        "Formato di output OBBLIGATORIO, esattamente così:\n"
        "- Prima riga: \"Oggetto: <oggetto dell'email>\"\n"
        "- Una riga vuota\n"
        "- Poi il corpo dell'email");
}

QString user(const QString& notes, const QString& transcript) {
    QString prompt = QStringLiteral("## Appunti dell'utente\n");
    // Empty notes get a placeholder, so the notes heading is never followed directly by the next
    // heading.
    prompt += notes.isEmpty() ? QStringLiteral("(nessun appunto)") : notes;
    prompt += QStringLiteral("\n\n## Trascrizione della call\n");
    // The cap only applies to a transcript with text; an empty transcript gets its own placeholder
    // instead.
    prompt += transcript.isEmpty() ? QStringLiteral("(nessuna trascrizione)")
                                   : PromptText::capped(transcript, PromptText::maxTranscriptChars);
    prompt += QStringLiteral("\n\nScrivi ora la bozza dell'email di follow-up nel formato richiesto.");
    return prompt;
}

} // namespace nolari::EmailPrompt
