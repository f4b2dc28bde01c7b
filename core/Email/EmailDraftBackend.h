#pragma once

#include "core/Email/EmailDraft.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace nolari {

// Drafts a follow-up e-mail from a call's notes and transcript.
class EmailDraftBackend {
public:
    virtual ~EmailDraftBackend() = default;

    // Raises the feature's error (EmailError), ProxyError or a request error.
    virtual QCoro::Task<EmailDraft> draft(QString notes, QString transcript) = 0;
};

} // namespace nolari
