#pragma once

#include "core/Backends/AnthropicBackendBase.h"
#include "core/Notes/TitleBackend.h"

namespace nolari {

// Call titles over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicTitleBackend final : public TitleBackend, public AnthropicBackendBase {
public:
    static constexpr int maxTokens = 32;

    using AnthropicBackendBase::AnthropicBackendBase;

    // The answer cleaned by clean(); empty (no title) when the answer stopped at the token limit.
    QCoro::Task<QString> title(QString notes, QString transcript) override;

    // The bare title from an answer: its first line without surrounding quotes (straight and
    // curly double, straight single), without one final dot and without surrounding blanks.
    static QString clean(const QString& answer);
};

} // namespace nolari
