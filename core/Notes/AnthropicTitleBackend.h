#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Notes/TitleBackend.h"

class QNetworkAccessManager;

namespace nolari {

// Call titles over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicTitleBackend final : public TitleBackend {
public:
    static constexpr int maxTokens = 32;

    AnthropicTitleBackend(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession);
    // Straight to the service with the user's key.
    AnthropicTitleBackend(const QString& apiKey, QString model, QNetworkAccessManager* urlSession);

    // The answer cleaned by clean().
    QCoro::Task<QString> title(QString notes, QString transcript) override;

    // The bare title from an answer: its first line without surrounding quotes (straight and
    // curly double, straight single), without one final dot and without surrounding blanks.
    static QString clean(const QString& answer);

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
