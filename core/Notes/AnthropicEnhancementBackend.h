#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Notes/EnhancementBackend.h"

class QNetworkAccessManager;

namespace nolari {

// Notes enhancement over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicEnhancementBackend final : public EnhancementBackend {
public:
    static constexpr int maxTokens = 2000;

    AnthropicEnhancementBackend(AnthropicClientConfig config, QString model,
                                QNetworkAccessManager* urlSession);
    // Straight to the service with the user's key.
    AnthropicEnhancementBackend(const QString& apiKey, QString model, QNetworkAccessManager* urlSession);

    // The answer text exactly as received.
    QCoro::Task<QString> enhance(QString bullets, QString transcript, NoteTemplate noteTemplate) override;

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
