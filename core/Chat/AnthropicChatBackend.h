#pragma once

#include "core/Backends/AnthropicBackendBase.h"
#include "core/Chat/ChatBackend.h"

namespace nolari {

// The chat about a stored call over the Messages API. Immutable; main thread (the thread of
// `urlSession`).
class AnthropicChatBackend final : public ChatBackend, public AnthropicBackendBase {
public:
    static constexpr int maxTokens = 700;

    using AnthropicBackendBase::AnthropicBackendBase;

    // Sends the history as bare texts, then the question with the notes and the transcript; the
    // answer text exactly as received. An answer without text (refused, cut off before any text,
    // or blank) raises ChatError::emptyAnswer.
    QCoro::Task<QString> answer(QString question, QList<ChatTurn> history, QString notes,
                                QString transcript) override;
};

} // namespace nolari
