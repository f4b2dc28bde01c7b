#include "Views/CallDetail/ChatPanelModel.h"

#include "Views/CallDetail/ChatInputRules.h"

namespace nolari {

ChatPanelModel::ChatPanelModel(QObject* parent) : QObject(parent) {}

void ChatPanelModel::setChat(CallChat* chat) {
    if (m_chat == chat)
        return;
    QObject::disconnect(m_pendingConnection);
    QObject::disconnect(m_errorConnection);
    QObject::disconnect(m_turnsConnection);
    m_chat = chat;
    if (chat) {
        m_pendingConnection = connect(chat, &CallChat::pendingChanged, this, [this] {
            updateCanSend();
            emit conversationChanged();
        });
        m_errorConnection =
            connect(chat, &CallChat::errorTextChanged, this, &ChatPanelModel::errorTextChanged);
        m_turnsConnection =
            connect(chat, &CallChat::turnsChanged, this, &ChatPanelModel::conversationChanged);
    }
    emit chatChanged();
    emit errorTextChanged();
    updateCanSend();
}

void ChatPanelModel::setInput(const QString& input) {
    if (m_input == input)
        return;
    m_input = input;
    emit inputChanged();
    updateCanSend();
}

bool ChatPanelModel::canSend() const {
    return chat::canSend(pending(), m_input);
}

void ChatPanelModel::updateCanSend() {
    // `pending` shares this notification.
    emit canSendChanged();
}

void ChatPanelModel::send() {
    if (!m_chat || !canSend())
        return;
    const QString question = m_input;
    setInput(QString());
    emit ask(question);
}

} // namespace nolari
