#pragma once

#include "core/Notes/NoteTemplate.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace nolari {

// Turns the rough notes and the transcript of a call into structured notes in Markdown.
class EnhancementBackend {
public:
    virtual ~EnhancementBackend() = default;

    // `transcript` is in the line form "Io: ..." / "Interlocutore: ...", lines joined by "\n".
    // Raises the feature's error (EnhancementError), ProxyError or a request error.
    virtual QCoro::Task<QString> enhance(QString bullets, QString transcript, NoteTemplate noteTemplate) = 0;
};

} // namespace nolari
