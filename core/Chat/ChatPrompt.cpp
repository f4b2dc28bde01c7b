/*
 * Builds the Italian prompts for the call chat. The fixed system text limits answers to the call's
 * notes and transcript. The user message has three headed sections.
 */
#include "core/Chat/ChatPrompt.h"

#include "core/Notes/PromptText.h"

namespace nolari::ChatPrompt {

QString system() {
    return QStringLiteral(
        "Sei un assistente che risponde a domande su una call registrata, usando ESCLUSIVAMENTE "
        "gli appunti e la trascrizione della call forniti come contesto.\n"
        "Regole:\n"
        "- Rispondi in italiano, in modo conciso e diretto.\n"
        "- Basa la risposta SOLO su ciò che è presente negli appunti e nella trascrizione.\n"
        "- Se la risposta non si trova nella call, dillo esplicitamente "
        "(es. \"Non è emerso nella call\"): non inventare né dedurre fatti non presenti.\n"
        "- Nessun preambolo, nessuna chiusura superflua: vai dritto alla risposta.");
}

// The sections come in this order: notes, transcript, question. An empty notes or transcript gets
// a placeholder, so no heading is left bare. Only the transcript is capped; the notes and the
// question go in whole.
QString user(const QString& question, const QString& notes, const QString& transcript) {
    QString prompt = QStringLiteral("## Appunti della call\n");
    prompt += notes.isEmpty() ? QStringLiteral("(nessun appunto)") : notes;
    prompt += QStringLiteral("\n\n## Trascrizione della call\n");
    prompt += transcript.isEmpty() ? QStringLiteral("(nessuna trascrizione)")
                                   : PromptText::capped(transcript, PromptText::maxTranscriptChars);
    prompt += QStringLiteral("\n\n## Domanda\n");
    prompt += question;
    return prompt;
}

} // namespace nolari::ChatPrompt
