#pragma once

#include "app/App/Result.h"
#include "core/Chat/CallChat.h"
#include "core/Email/EmailDraft.h"
#include "core/Persistence/CallStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace nolari::detail {

// What a conditional note write did.
enum class NoteWrite {
    Written, // the notes text shown was still the stored one: the new text is stored
    Changed, // the stored notes changed meanwhile: nothing was written
};

// What the call detail reads and writes, all on the main thread.
class DetailServices {
public:
    virtual ~DetailServices() = default;

    // The call with its note and segments, or why it cannot be shown (no database, the call is
    // missing or deleted, or the read failed).
    virtual Result<LoadedCall> loadDetail(const QUuid& callID) = 0;

    // A new chat about a call, or nothing without an Anthropic configuration.
    virtual std::shared_ptr<CallChat> makeChat() = 0;

    // Regenerates and stores the call's notes; the new text or the failure.
    virtual QCoro::Task<Result<QString>> regenerate(QUuid callID) = 0;

    // Drafts a follow-up e-mail for the call; nothing is stored.
    virtual QCoro::Task<Result<EmailDraft>> generateEmail(QUuid callID) = 0;

    // Calls `changed` (in the context of `receiver`) whenever the library's calls may have
    // changed: renamed, moved, deleted, synchronised. Nothing by default.
    virtual void watchLibrary(QObject* receiver, std::function<void()> changed) {
        Q_UNUSED(receiver);
        Q_UNUSED(changed);
    }

    // Stores `text` as the call's enhanced notes only while the notes text the user sees (the
    // enhanced notes, else the rough notes, else empty) is still `expected`. Raises when there
    // is no database, when the call is missing or deleted, and on the database's errors.
    virtual NoteWrite saveEnhancedNoteIfUnchanged(const QUuid& callID, const QString& expected,
                                                  const QString& text) = 0;

    // For a process about to end when `text` could not be stored: keeps it where the next start
    // stores it as the enhanced notes of `call`, if the notes text then still reads `expected`.
    // Nothing when kept, else why not (by default nothing can be kept).
    virtual std::optional<QString> keepNoteEdit(const LoadedCall& call, const QString& expected,
                                                const QString& text) {
        Q_UNUSED(call);
        Q_UNUSED(expected);
        Q_UNUSED(text);
        return QStringLiteral("nessuna cartella di recupero");
    }
};

} // namespace nolari::detail
