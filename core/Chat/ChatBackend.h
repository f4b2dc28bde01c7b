#pragma once

#include "core/Chat/ChatTurn.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace nolari {

// Answers a question about a stored call from its notes and transcript, with the earlier turns
// of the conversation as history.
class ChatBackend {
public:
    virtual ~ChatBackend() = default;

    // Raises the feature's error (ChatError), ProxyError or a request error.
    virtual QCoro::Task<QString> answer(QString question, QList<ChatTurn> history, QString notes,
                                        QString transcript) = 0;
};

} // namespace nolari
