#pragma once

#include "core/Backends/AnthropicBackendBase.h"
#include "core/Email/EmailDraftBackend.h"

namespace nolari {

// Follow-up e-mail drafts over the Messages API. Immutable; main thread (the thread of
// `urlSession`).
class AnthropicEmailBackend final : public EmailDraftBackend, public AnthropicBackendBase {
public:
    static constexpr int maxTokens = 900;

    using AnthropicBackendBase::AnthropicBackendBase;

    // The answer split by parse(). An answer without text (refused, cut off before any text, or
    // blank) raises EmailError::emptyAnswer.
    QCoro::Task<EmailDraft> draft(QString notes, QString transcript) override;

    // Subject and body of an answer: when its first non-blank line begins with "Oggetto:" (any
    // case), the rest of that line is the subject and the following lines the body; otherwise the
    // subject is "Follow-up" and the whole answer the body. Never fails.
    static EmailDraft parse(const QString& answer);
};

} // namespace nolari
