/*
 * Runs the chat about one call. ask records the question, awaits the shared backend, then appends
 * the answer or takes the question back and stores the failure text. The turns sit in a list model
 * whose three roles are read by the lambdas in the constructor. setPending and setErrorText emit
 * only when the value really changes.
 */
#include "core/Chat/CallChat.h"

#include "core/Text/Error.h"
#include "core/Text/Text.h"

#include <QPointer>

namespace nolari {

CallChat::CallChat(std::shared_ptr<ChatBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)),
      m_turns({{"role", [](const ChatTurn& t) { return QVariant(t.roleText()); }},
               {"isUser", [](const ChatTurn& t) { return QVariant(t.role == ChatTurn::Role::user); }},
               {"text", [](const ChatTurn& t) { return QVariant(t.text); }}},
              {}, this) {}

QCoro::Task<void> CallChat::ask(QString question, QString notes, QString transcript) {
    // Everything up to the first co_await runs within the call, so two sends in a row cannot
    // both start.
    const QString trimmed = text::trimWhitespaceAndNewlines(question);
    if (trimmed.isEmpty() || m_pending)
        co_return;
    setErrorText(std::nullopt);
    // The history is copied before the question is appended, so the backend gets the question only
    // once, as its own argument.
    const QList<ChatTurn> history = turns();
    m_turns.append({ChatTurn::Role::user, trimmed});
    emit turnsChanged();
    setPending(true);

    // The QPointer shows whether the chat was destroyed during the await. The backend copy keeps
    // the backend alive until the request ends.
    QPointer<CallChat> self(this);
    const std::shared_ptr<ChatBackend> backend = m_backend; // outlives this object if need be
    QString answer;
    std::optional<QString> failure;
    try {
        answer = co_await backend->answer(trimmed, history, notes, transcript);
    } catch (...) {
        // Every exception becomes text here, so ask itself never throws.
        failure = currentErrorText();
    }
    if (!self)
        co_return;
    if (failure) {
        // While pending, the last turn is the question appended above, so this removes exactly
        // that question.
        m_turns.removeLast();
        emit turnsChanged();
        setErrorText(failure);
    } else {
        m_turns.append({ChatTurn::Role::assistant, answer});
        emit turnsChanged();
    }
    // Pending is cleared only after the turns and error are final, so observers of pendingChanged
    // see the finished state.
    setPending(false);
}

void CallChat::setPending(bool pending) {
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void CallChat::setErrorText(std::optional<QString> text) {
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    emit errorTextChanged();
}

} // namespace nolari
