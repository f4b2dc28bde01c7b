/*
 * Builds the chat request for the Messages API. Each earlier turn becomes a message with its API
 * role and bare text. The new question is wrapped with the notes and transcript by
 * ChatPrompt::user. All of it is sent through AnthropicHTTP::complete with the chat system prompt.
 */
#include "core/Chat/AnthropicChatBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Chat/ChatPrompt.h"

namespace nolari {

QCoro::Task<QString> AnthropicChatBackend::answer(QString question, QList<ChatTurn> history, QString notes,
                                                  QString transcript) {
    QList<AnthropicMessage> messages;
    messages.reserve(history.size() + 1);
    for (const ChatTurn& turn : history)
        messages.append({ChatTurn::rawValue(turn.role), turn.text});
    messages.append({QStringLiteral("user"), ChatPrompt::user(question, notes, transcript)});
    return AnthropicHTTP::complete(config(), model(), urlSession(), ChatPrompt::system(), std::move(messages),
                                   maxTokens, ChatError::factoriesRequiringText());
}

} // namespace nolari
