/*
 * Builds the two texts of a call-title request: fixed rules for a very short Italian title, then
 * the notes and a transcript excerpt under headings.
 */
#include "core/Notes/TitlePrompt.h"

#include "core/Text/Text.h"

namespace nolari::TitlePrompt {

QString system() {
    return QStringLiteral(
        "Genera un titolo brevissimo in italiano per una call, dato il contenuto delle note.\n"
        "Regole: massimo 6 parole, nessuna virgoletta, nessuna punteggiatura finale, niente "
        "prefissi tipo \"Titolo:\". Rispondi SOLO col titolo.");
}

QString user(const QString& notes, const QString& transcript) {
    QString prompt = QStringLiteral("## Note della call\n");
    prompt += notes.isEmpty() ? QStringLiteral("(vuote)") : notes;
    prompt += QStringLiteral("\n\n## Estratto trascrizione\n");
    // This cuts the transcript to maxTranscriptChars (2000) user-perceived characters and adds no
    // marker, unlike PromptText::capped.
    prompt +=
        transcript.isEmpty() ? QStringLiteral("(vuota)") : text::graphemeLeft(transcript, maxTranscriptChars);
    return prompt;
}

} // namespace nolari::TitlePrompt
