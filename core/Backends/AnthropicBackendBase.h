#pragma once

#include "core/Backends/AnthropicClientConfig.h"

#include <QString>

class QNetworkAccessManager;

namespace nolari {

// What every backend over the Messages API holds: the endpoint with its credential, the model
// and the network session (main thread, the thread of `urlSession`). Immutable.
class AnthropicBackendBase {
public:
    AnthropicBackendBase(AnthropicClientConfig config, QString model, QNetworkAccessManager* urlSession)
        : m_config(std::move(config)), m_model(std::move(model)), m_urlSession(urlSession) {}
    // Straight to the service with the user's key.
    AnthropicBackendBase(const QString& apiKey, QString model, QNetworkAccessManager* urlSession)
        : AnthropicBackendBase(AnthropicClientConfig::directKey(apiKey), std::move(model), urlSession) {}

    const AnthropicClientConfig& config() const { return m_config; }
    const QString& model() const { return m_model; }
    QNetworkAccessManager* urlSession() const { return m_urlSession; }

private:
    const AnthropicClientConfig m_config;
    const QString m_model;
    QNetworkAccessManager* const m_urlSession;
};

} // namespace nolari
