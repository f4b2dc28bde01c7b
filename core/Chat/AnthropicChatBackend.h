#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Chat/ChatBackend.h"

class QNetworkAccessManager;

namespace nolari {

// The chat about a stored call over the Messages API. Immutable; main thread (the thread of
// `urlSession`).
class AnthropicChatBackend final : public ChatBackend {
public:
    static constexpr int maxTokens = 700;

    AnthropicChatBackend(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession);
    // Straight to the service with the user's key.
    AnthropicChatBackend(const QString& apiKey, QString model, QNetworkAccessManager* urlSession);

    // Sends the history as bare texts, then the question with the notes and the transcript; the
    // answer text exactly as received.
    QCoro::Task<QString> answer(QString question, QList<ChatTurn> history, QString notes,
                                QString transcript) override;

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
