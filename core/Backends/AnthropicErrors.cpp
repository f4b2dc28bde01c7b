#include "core/Backends/AnthropicErrors.h"

namespace nolari {

std::optional<QString> AnthropicResponseError::description() const {
    if (m_case == Case::httpStatus)
        return QStringLiteral("Anthropic HTTP ") + QString::number(m_status) + QStringLiteral(": ") + m_body;
    return QStringLiteral("Risposta Anthropic non valida: ") + m_body;
}

} // namespace nolari
