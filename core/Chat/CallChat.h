#pragma once

#include "core/Chat/ChatBackend.h"
#include "core/Chat/ChatTurn.h"
#include "core/Models/ValueListModel.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

namespace nolari {

// The chat about one stored call: the conversation, whether a question is being answered and
// the text of the last failure. Main thread only. Invariant: while pending, the last turn is the
// question being answered; otherwise the turns alternate question, answer.
//
// The turns are also a list model for the views (roles role "user"/"assistant", isUser, text):
// a question and an answer each insert one row; a failed question removes its row.
class CallChat : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* turns READ turnsModel CONSTANT)
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)

public:
    explicit CallChat(std::shared_ptr<ChatBackend> backend, QObject* parent = nullptr);

    const QList<ChatTurn>& turns() const { return m_turns.values(); }
    QAbstractListModel* turnsModel() { return &m_turns; }
    bool pending() const { return m_pending; }
    // The description of the last failure, until the next accepted question.
    const std::optional<QString>& errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }

    // Asks `question` (trimmed of whitespace and newlines) about the call. A blank question, or
    // one asked while another is pending, is ignored. Never fails: on failure the question is
    // taken back and errorText is set. The request keeps running if the chat goes away, and then
    // changes nothing.
    QCoro::Task<void> ask(QString question, QString notes, QString transcript);

signals:
    void turnsChanged();
    void pendingChanged();
    void errorTextChanged();

private:
    void setPending(bool pending);
    void setErrorText(std::optional<QString> text);

    const std::shared_ptr<ChatBackend> m_backend;
    ValueListModel<ChatTurn> m_turns;
    bool m_pending = false;
    std::optional<QString> m_errorText;
};

} // namespace nolari
