#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Email/EmailDraftBackend.h"

class QNetworkAccessManager;

namespace nolari {

// Follow-up e-mail drafts over the Messages API. Immutable; main thread (the thread of
// `urlSession`).
class AnthropicEmailBackend final : public EmailDraftBackend {
public:
    static constexpr int maxTokens = 900;

    AnthropicEmailBackend(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession);
    // Straight to the service with the user's key.
    AnthropicEmailBackend(const QString& apiKey, QString model, QNetworkAccessManager* urlSession);

    // The answer split by parse().
    QCoro::Task<EmailDraft> draft(QString notes, QString transcript) override;

    // Subject and body of an answer: when its first non-blank line begins with "Oggetto:" (any
    // case), the rest of that line is the subject and the following lines the body; otherwise the
    // subject is "Follow-up" and the whole answer the body. Never fails.
    static EmailDraft parse(const QString& answer);

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
