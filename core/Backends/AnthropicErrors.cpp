/*
 * Gives an AnthropicResponseError its message: the status with the body, the malformed body, or,
 * for an empty answer, a message chosen by its stop reason.
 */
#include "core/Backends/AnthropicErrors.h"

namespace nolari {

std::optional<QString> AnthropicResponseError::description() const {
    switch (m_case) {
    case Case::httpStatus:
        return QStringLiteral("Anthropic HTTP ") + QString::number(m_status) + QStringLiteral(": ") + m_body;
    case Case::malformedResponse:
        return QStringLiteral("Risposta Anthropic non valida: ") + m_body;
    case Case::emptyAnswer:
        break;
    }
    // Only the empty-answer case reaches here; a stop reason other than these two gives the
    // general message.
    if (m_body == QStringLiteral("refusal"))
        return QStringLiteral("Risposta Anthropic vuota: il modello ha rifiutato la richiesta.");
    if (m_body == QStringLiteral("max_tokens"))
        return QStringLiteral("Risposta Anthropic vuota: limite di lunghezza raggiunto prima del testo.");
    return QStringLiteral("Risposta Anthropic vuota.");
}

} // namespace nolari
