#pragma once

#include "Views/CallDetail/DetailServices.h"
#include "Views/CallDetail/DetailText.h"
#include "core/Text/Error.h"
#include "support/AnswerGate.h"

#include <QList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace nolari::test {

// A chat backend whose answers wait for the test.
class GatedChatBackend : public ChatBackend {
public:
    AnswerGate gate;
    std::function<QString(const QString& question)> answerFor = [](const QString&) {
        return QStringLiteral("ok");
    };
    QString failure; // raised instead of answering when not empty
    struct Asked {
        QString question, notes, transcript;
    };
    QList<Asked> asked;

    QCoro::Task<QString> answer(QString question, QList<ChatTurn>, QString notes,
                                QString transcript) override;
};

// An error with a description, as the store's and the services' own errors have.
class DescribedError : public nolari::Error {
public:
    explicit DescribedError(QString text) : m_text(std::move(text)) {}
    std::optional<QString> description() const override { return m_text; }

private:
    QString m_text;
};

// The detail's services over one call held in memory. The AI actions wait for their gate.
class FakeDetailServices : public detail::DetailServices {
public:
    std::optional<LoadedCall> stored;         // what the "database" holds; nothing: not found
    std::optional<QString> loadFailure;       // reading fails with this text
    std::optional<QString> writeFailure;      // writing raises an error with this text
    std::shared_ptr<ChatBackend> chatBackend; // makeChat gives a chat over it, or nothing
    int loads = 0;
    int writes = 0;
    int chatsMade = 0;

    AnswerGate regenerateGate;
    int regenerations = 0;
    Result<QString> regenerateResult = QStringLiteral("## Nuove note");

    AnswerGate emailGate;
    int emailRequests = 0;
    Result<EmailDraft> emailResult = EmailDraft{QStringLiteral("Oggetto"), QStringLiteral("Corpo")};

    Result<LoadedCall> loadDetail(const QUuid& callID) override;
    std::shared_ptr<CallChat> makeChat() override;
    QCoro::Task<Result<QString>> regenerate(QUuid callID) override;
    QCoro::Task<Result<EmailDraft>> generateEmail(QUuid callID) override;
    detail::NoteWrite saveEnhancedNoteIfUnchanged(const QUuid& callID, const QString& expected,
                                                  const QString& text) override;

    // The stored notes text as the detail shows it.
    QString storedText() const { return detail::currentNoteText(stored ? stored->note : std::nullopt); }
    void setStoredEnhanced(const QString& text);
};

} // namespace nolari::test
