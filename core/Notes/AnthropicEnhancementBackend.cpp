#include "core/Notes/AnthropicEnhancementBackend.h"

#include "core/Backends/AnthropicHTTP.h"
#include "core/Notes/EnhancementPrompt.h"

namespace nolari {

QCoro::Task<QString> AnthropicEnhancementBackend::enhance(QString bullets, QString transcript,
                                                          NoteTemplate noteTemplate) {
    // Not a coroutine itself: every input is copied into the request's own frame, so the request
    // does not depend on this object once started.
    return AnthropicHTTP::complete(config(), model(), urlSession(), EnhancementPrompt::system(noteTemplate),
                                   {{QStringLiteral("user"), EnhancementPrompt::user(bullets, transcript)}},
                                   maxTokens, EnhancementError::factoriesRequiringText());
}

} // namespace nolari
