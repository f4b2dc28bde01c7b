#include "core/Chat/AnthropicChatBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Chat/ChatPrompt.h"

namespace nolari {

AnthropicChatBackend::AnthropicChatBackend(AnthropicClientConfig config, QString model,
                                           QNetworkAccessManager* urlSession)
    : m_config(std::move(config)), m_model(std::move(model)), m_urlSession(urlSession) {}

AnthropicChatBackend::AnthropicChatBackend(const QString& apiKey, QString model,
                                           QNetworkAccessManager* urlSession)
    : AnthropicChatBackend(AnthropicClientConfig::directKey(apiKey), std::move(model), urlSession) {}

QCoro::Task<QString> AnthropicChatBackend::answer(QString question, QList<ChatTurn> history, QString notes,
                                                  QString transcript) {
    QList<AnthropicMessage> messages;
    messages.reserve(history.size() + 1);
    for (const ChatTurn& turn : history)
        messages.append({ChatTurn::rawValue(turn.role), turn.text});
    messages.append({QStringLiteral("user"), ChatPrompt::user(question, notes, transcript)});
    return AnthropicHTTP::complete(m_config, m_model, m_urlSession, ChatPrompt::system(), std::move(messages),
                                   maxTokens, ChatError::factories());
}

} // namespace nolari
