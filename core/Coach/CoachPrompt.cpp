/*
 * Builds the Italian prompts for the live coach. The system text asks for at most 2–3 one-line
 * tips, each starting with "- ", which is one of the markers AnthropicCoachBackend::parseBullets
 * recognizes.
 */
#include "core/Coach/CoachPrompt.h"

namespace nolari::CoachPrompt {

QString system() {
    return QStringLiteral("Sei un coach commerciale che assiste l'utente DURANTE una call dal vivo.\n"
                          "In base a cosa ha appena detto l'interlocutore e agli appunti dell'utente, "
                          "suggerisci come proseguire.\n"
                          "Regole:\n"
                          "- Rispondi in italiano, tono diretto e pratico.\n"
                          "- Massimo 2-3 spunti, ognuno una riga che inizia con \"- \".\n"
                          "- Ogni spunto è azionabile subito (cosa dire / cosa chiedere), niente teoria.\n"
                          "- Non inventare fatti non presenti nella conversazione.\n"
                          "- Nessun preambolo, nessuna chiusura: solo gli spunti.");
}

// The sections are conversation, notes and key terms, each with its own placeholder when empty,
// followed by a closing request. The key terms are joined by ", ": {"a","b"} gives "a, b".
QString user(const QString& transcript, const QString& bullets, const QStringList& keyterms) {
    QString prompt = QStringLiteral("## Conversazione recente\n");
    prompt += transcript.isEmpty() ? QStringLiteral("(nessuna battuta ancora trascritta)") : transcript;
    prompt += QStringLiteral("\n\n## Appunti dell'utente\n");
    prompt += bullets.isEmpty() ? QStringLiteral("(nessun appunto)") : bullets;
    prompt += QStringLiteral("\n\n## Termini/contesto rilevanti\n");
    prompt += keyterms.isEmpty() ? QStringLiteral("(nessuno)") : keyterms.join(QStringLiteral(", "));
    prompt += QStringLiteral("\n\nSuggerisci ora 2-3 spunti su cosa dire.");
    return prompt;
}

} // namespace nolari::CoachPrompt
