#pragma once

#include "core/Backends/AnthropicBackendBase.h"
#include "core/Notes/EnhancementBackend.h"

namespace nolari {

// Notes enhancement over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicEnhancementBackend final : public EnhancementBackend, public AnthropicBackendBase {
public:
    static constexpr int maxTokens = 2000;

    using AnthropicBackendBase::AnthropicBackendBase;

    // The answer text exactly as received; an answer without text (refused, cut off before any
    // text, or blank) raises EnhancementError::emptyAnswer.
    QCoro::Task<QString> enhance(QString bullets, QString transcript, NoteTemplate noteTemplate) override;
};

} // namespace nolari
