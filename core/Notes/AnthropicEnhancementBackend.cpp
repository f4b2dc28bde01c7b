#include "core/Notes/AnthropicEnhancementBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Notes/EnhancementPrompt.h"

namespace nolari {

AnthropicEnhancementBackend::AnthropicEnhancementBackend(AnthropicClientConfig config, QString model,
                                                         QNetworkAccessManager* urlSession)
    : m_config(std::move(config)), m_model(std::move(model)), m_urlSession(urlSession) {}

AnthropicEnhancementBackend::AnthropicEnhancementBackend(const QString& apiKey, QString model,
                                                         QNetworkAccessManager* urlSession)
    : AnthropicEnhancementBackend(AnthropicClientConfig::directKey(apiKey), std::move(model), urlSession) {}

QCoro::Task<QString> AnthropicEnhancementBackend::enhance(QString bullets, QString transcript,
                                                          NoteTemplate noteTemplate) {
    // Not a coroutine itself: every input is copied into the request's own frame, so the request
    // does not depend on this object once started.
    return AnthropicHTTP::complete(m_config, m_model, m_urlSession, EnhancementPrompt::system(noteTemplate),
                                   {{QStringLiteral("user"), EnhancementPrompt::user(bullets, transcript)}},
                                   maxTokens, EnhancementError::factories());
}

} // namespace nolari
