#pragma once

#include "core/Chat/CallChat.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace nolari {

// The rules of the chat panel: what is typed, whether it can be sent, and sending it. The
// conversation itself lives in the CallChat, which the panel only reads.
class ChatPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(nolari::CallChat* chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // The chat's own state, read through the panel's rules.
    Q_PROPERTY(bool pending READ pending NOTIFY canSendChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(QAbstractListModel* turns READ turns NOTIFY chatChanged)

public:
    explicit ChatPanelModel(QObject* parent = nullptr);

    CallChat* chat() const { return m_chat; }
    void setChat(CallChat* chat);
    QString input() const { return m_input; }
    void setInput(const QString& input);
    bool pending() const { return m_chat && m_chat->pending(); }
    QString errorText() const { return m_chat ? m_chat->errorTextOrEmpty() : QString(); }
    QAbstractListModel* turns() const { return m_chat ? m_chat->turnsModel() : nullptr; }
    bool canSend() const;

    // Sends the input as typed (not trimmed) when it can be sent, and empties the field at once;
    // otherwise does nothing and keeps the text. The host answers through `ask`. A question the
    // chat takes back (its answer failed) comes back into the field as it was typed, before
    // anything typed meanwhile.
    Q_INVOKABLE void send();

signals:
    void chatChanged();
    void inputChanged();
    void canSendChanged();
    void errorTextChanged();
    // The question, exactly as typed.
    void ask(const QString& question);
    // The chat gained or lost a turn, or started or stopped waiting for an answer (not emitted
    // when a chat is set).
    void conversationChanged();
    // A question the chat took back is in the field again.
    void questionRestored();

private:
    QPointer<CallChat> m_chat;
    QMetaObject::Connection m_pendingConnection;
    QMetaObject::Connection m_errorConnection;
    QMetaObject::Connection m_turnsConnection;
    QString m_input;
    // The question sent last, until the chat has answered it or taken it back.
    std::optional<QString> m_sent;
    void updateCanSend();
    void answerEnded();
};

} // namespace nolari
