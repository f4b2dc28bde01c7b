/*
 * Fakes the call detail's services over a single in-memory LoadedCall. Each service counts its
 * calls, and the asynchronous ones wait on an AnswerGate that the test opens. Regeneration and a
 * successful conditional save both go through setStoredEnhanced. Because of that, a later
 * loadDetail returns the new text just as a database would. makeChat only hands out a chat when a
 * backend has been set.
 */
#include "FakeDetailServices.h"

namespace nolari::test {

// The question is recorded before the gate is awaited, so a test can inspect what was asked while
// the answer is still pending. The failure text is read only after the gate opens, so it can be
// set late.
QCoro::Task<QString> GatedChatBackend::answer(QString question, QList<ChatTurn>, QString notes,
                                              QString transcript) {
    asked.append({question, notes, transcript});
    co_await gate.wait();
    if (!failure.isEmpty())
        throw DescribedError(failure);
    co_return answerFor(question);
}

// loadFailure takes precedence. Otherwise a call is found only when its id matches the stored
// call.
Result<LoadedCall> FakeDetailServices::loadDetail(const QUuid& callID) {
    ++loads;
    if (loadFailure)
        return Failure{*loadFailure};
    if (!stored || stored->call.id != callID)
        return Failure{QStringLiteral("Call non trovata.")};
    return *stored;
}

std::shared_ptr<CallChat> FakeDetailServices::makeChat() {
    if (!chatBackend)
        return nullptr;
    ++chatsMade;
    return std::make_shared<CallChat>(chatBackend);
}

// Only a successful Result, one holding a QString, updates the stored note. A Failure is returned
// without touching it.
QCoro::Task<Result<QString>> FakeDetailServices::regenerate(QUuid) {
    ++regenerations;
    co_await regenerateGate.wait();
    if (const auto* text = std::get_if<QString>(&regenerateResult))
        setStoredEnhanced(*text);
    co_return regenerateResult;
}

QCoro::Task<Result<EmailDraft>> FakeDetailServices::generateEmail(QUuid) {
    ++emailRequests;
    co_await emailGate.wait();
    co_return emailResult;
}

// A compare-and-set write. With stored "A" and expected "A" it writes and counts. With stored "B"
// it returns Changed, and neither the text nor writes changes.
detail::NoteWrite FakeDetailServices::saveEnhancedNoteIfUnchanged(const QUuid&, const QString& expected,
                                                                  const QString& text) {
    if (writeFailure)
        throw DescribedError(*writeFailure);
    if (!stored)
        throw DescribedError(QStringLiteral("Call non trovata."));
    if (storedText() != expected)
        return detail::NoteWrite::Changed;
    ++writes;
    setStoredEnhanced(text);
    return detail::NoteWrite::Written;
}

void FakeDetailServices::setStoredEnhanced(const QString& text) {
    if (!stored)
        return;
    // A call without a note gets a new one with an empty raw text, so that an enhanced text has
    // somewhere to go.
    if (!stored->note)
        stored->note = Note{QUuid::createUuid(), stored->call.id, QString(), std::nullopt};
    stored->note->enhanced = text;
}

} // namespace nolari::test
