/*
 * Holds the chat panel's typed text and hands it to the host through ask, remembering the
 * question. It follows one CallChat through three connections. When that chat stops waiting and
 * reports an error, the remembered question goes back into the field.
 */
#include "Views/CallDetail/ChatPanelModel.h"

#include "Views/CallDetail/ChatInputRules.h"

#include <utility>

namespace nolari {

ChatPanelModel::ChatPanelModel(QObject* parent) : QObject(parent) {}

void ChatPanelModel::setChat(CallChat* chat) {
    if (m_chat == chat)
        return;
    // Drops the old chat's connections so that its signals no longer reach this panel.
    QObject::disconnect(m_pendingConnection);
    QObject::disconnect(m_errorConnection);
    QObject::disconnect(m_turnsConnection);
    m_chat = chat;
    // A question sent to the previous chat must not be restored from the new chat's answer.
    m_sent.reset();
    if (chat) {
        m_pendingConnection = connect(chat, &CallChat::pendingChanged, this, [this] {
            answerEnded();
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
    // Recorded before ask is emitted, so a pending change raised while the host handles it already
    // finds the question.
    m_sent = question;
    emit ask(question);
}

void ChatPanelModel::answerEnded() {
    if (!m_sent || !m_chat || m_chat->pending())
        return;
    // Forgets the question whether the answer succeeded or failed.
    const QString question = *std::exchange(m_sent, std::nullopt);
    if (!m_chat->errorText())
        return;
    // Example: "Hi" was sent and "more" typed meanwhile; a failed answer leaves "Hi\nmore" in the
    // field.
    setInput(m_input.isEmpty() ? question : question + QLatin1Char('\n') + m_input);
    emit questionRestored();
}

} // namespace nolari
