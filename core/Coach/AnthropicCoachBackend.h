#pragma once

#include "core/Backends/AnthropicBackendBase.h"
#include "core/Coach/CoachBackend.h"

namespace nolari {

// The live coach over the Messages API. Immutable; main thread (the thread of `urlSession`).
class AnthropicCoachBackend final : public CoachBackend, public AnthropicBackendBase {
public:
    static constexpr int maxTokens = 350;

    using AnthropicBackendBase::AnthropicBackendBase;

    // The answer split into tips by parseBullets().
    QCoro::Task<QStringList> suggest(QString transcript, QString bullets, QStringList keyterms) override;

    // The tips of an answer: the texts of its bullet lines ("- ", "* ", "• ") and numbered lines
    // ("1. ", "2) ", any Unicode numerals) in order; without any such line, every non-empty line.
    // Lines are trimmed of blanks.
    static QStringList parseBullets(const QString& answer);
};

} // namespace nolari
