#pragma once

#include "core/Backends/AnthropicClientConfig.h"
#include "core/Coach/CoachBackend.h"

class QNetworkAccessManager;

namespace nolari {

// The live coach over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicCoachBackend final : public CoachBackend {
public:
    static constexpr int maxTokens = 350;

    AnthropicCoachBackend(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession);
    // Straight to the service with the user's key.
    AnthropicCoachBackend(const QString& apiKey, QString model, QNetworkAccessManager* urlSession);

    // The answer split into tips by parseBullets().
    QCoro::Task<QStringList> suggest(QString transcript, QString bullets, QStringList keyterms) override;

    // The tips of an answer: the texts of its bullet lines ("- ", "* ", "• ") and numbered lines
    // ("1. ", "2) ", any Unicode numerals) in order; without any such line, every non-empty line.
    // Lines are trimmed of blanks.
    static QStringList parseBullets(const QString& answer);

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
