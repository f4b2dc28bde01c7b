/*
 * Serves the call detail screen from the app container: loading a call, making its chat,
 * regeneration, e-mail drafts, notices of library changes, and guarded note writes. Each method
 * first checks that the container, and where needed its repository, exists. Loading returns its
 * failures as values, while the guarded note write throws them. keepNoteEdit writes an edited note
 * to the container's recovery folder instead of the repository.
 */
#include "Views/CallDetail/ContainerDetailServices.h"

#include "app/App/AppContainer.h"
#include "app/App/RegenerateError.h"
#include "core/Chat/CallChat.h"
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/RecoveryFolder.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Error.h"
#include "core/Text/Uuid.h"

namespace nolari {

ContainerDetailServices::ContainerDetailServices(AppContainer* container) : m_container(container) {}

Result<LoadedCall> ContainerDetailServices::loadDetail(const QUuid& callID) {
    // The container's loadDetail folds every failure into "nothing"; the detail says which one,
    // so that a read that failed is never shown as a call without notes.
    if (!m_container || !m_container->repo())
        return Failure{RegenerateError::repoUnavailable().displayText()};
    try {
        // An empty optional means there is no such call and becomes the not-found failure.
        // Anything the repository throws is caught below and becomes its own text.
        if (std::optional<LoadedCall> loaded = m_container->repo()->loadCall(callID))
            return *loaded;
        return Failure{RegenerateError::notFound().displayText()};
    } catch (...) {
        return Failure{currentErrorText()};
    }
}

std::shared_ptr<CallChat> ContainerDetailServices::makeChat() {
    if (!m_container)
        return nullptr;
    // The returned chat is held by a shared pointer; without a container the pointer is empty.
    return std::shared_ptr<CallChat>(m_container->makeChat());
}

QCoro::Task<Result<QString>> ContainerDetailServices::regenerate(QUuid callID) {
    QPointer<AppContainer> container = m_container;
    // Without a container the task ends at once with the not-ready text, and the work is never
    // started.
    if (!container)
        co_return Failure{RegenerateError::notReady().displayText()};
    QCoro::Task<Result<QString>> task = container->regenerate(callID);
    // The container's result, success or failure, is passed on unchanged.
    Result<QString> result = co_await std::move(task);
    co_return result;
}

QCoro::Task<Result<EmailDraft>> ContainerDetailServices::generateEmail(QUuid callID) {
    QPointer<AppContainer> container = m_container;
    if (!container)
        co_return Failure{RegenerateError::notReady().displayText()};
    QCoro::Task<Result<EmailDraft>> task = container->generateEmail(callID);
    Result<EmailDraft> result = co_await std::move(task);
    co_return result;
}

void ContainerDetailServices::watchLibrary(QObject* receiver, std::function<void()> changed) {
    if (m_container)
        QObject::connect(m_container, &AppContainer::callsChanged, receiver, std::move(changed));
}

detail::NoteWrite ContainerDetailServices::saveEnhancedNoteIfUnchanged(const QUuid& callID,
                                                                       const QString& expected,
                                                                       const QString& text) {
    // Unlike loadDetail, a failure here is thrown rather than returned.
    if (!m_container || !m_container->repo())
        throw RegenerateError::repoUnavailable();
    switch (m_container->repo()->setEnhancedNoteIfUnchanged(callID, expected, text)) {
    case CallRepository::NoteWriteResult::written:
        return detail::NoteWrite::Written;
    case CallRepository::NoteWriteResult::changed:
        return detail::NoteWrite::Changed;
    // A call that is no longer live falls through to the not-found error below; only written and
    // changed return a value.
    case CallRepository::NoteWriteResult::notLive:
        break;
    }
    throw RegenerateError::notFound();
}

std::optional<QString> ContainerDetailServices::keepNoteEdit(const LoadedCall& call, const QString& expected,
                                                             const QString& text) {
    const QString folder = m_container ? m_container->recoveryFolder() : QString();
    // With no recovery folder there is nowhere to keep the edit, so this reason text is returned.
    if (folder.isEmpty())
        return QStringLiteral("nessuna cartella di recupero");
    // An existing note keeps its id and raw bullets with the edited text. Without one, a new id
    // and empty raw bullets are used.
    const Note note = call.note ? Note{call.note->id, call.call.id, call.note->rawBullets, text}
                                : Note{newUuid(), call.call.id, QString(), text};
    // The stored call and the built note go into the payload, and expected is passed along with
    // it.
    return RecoveryFolder::writeNotesEdit(folder, SyncPayload{call.call, note, {}}, expected);
}

} // namespace nolari
