// CallSession on the way out: stopForExit() and the waits it makes for the library, which keep
// the call in the recovery file when the library does not take it in time.
#include "core/Persistence/CallStore.h"
#include "core/Session/CallSession.h"
#include "core/Session/CallSessionInternals.h"
#include "core/Text/Error.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

namespace nolari {

QCoro::Task<void> CallSession::keepLateNotesForExit() {
    if (!m_callStored || !m_endedCall || m_live->storedBullets == m_live->bullets)
        co_return;
    const std::shared_ptr<Save> notes = postNotes(m_writer, m_live, *m_endedCall, m_noteID);
    QCoro::Task<bool> waiting = awaitForExit(m_writer, m_options, m_live, notes);
    co_await std::move(waiting);
}

QCoro::Task<bool> CallSession::awaitForExit(std::shared_ptr<RecordingWriter> writer, Options options,
                                            std::shared_ptr<Live> live, std::shared_ptr<Save> save) {
    co_await save->outcome->finishedWithin(options.exitStoreWaitMs);
    if (save->outcome->isDone() && !save->outcome->failure())
        co_return true;
    // A lock or a slow disk: the writer stops waiting, and the call goes to the recovery file.
    if (!save->outcome->isDone())
        writer->abandon();
    keepInRecovery(options, *live, *save);
    co_return false;
}

QCoro::Task<void> CallSession::stopForExit() {
    QPointer<CallSession> self(this);
    const std::shared_ptr<Live> live = m_live;
    const std::shared_ptr<RecordingWriter> writer = m_writer;
    const Options options = m_options;
    m_notesTimer.stop();
    m_notesMaxTimer.stop();

    if (m_state.kind() == CallState::Kind::Enhancing) {
        // A stop (or a retry) is under way: once its consumer has ended it has posted its save.
        const std::shared_ptr<Consumer> consumer = m_consumer;
        if (consumer && !m_callStored && !m_saving) {
            if (!consumer->stream().isFinished())
                QTimer::singleShot(exitGraceMs, consumer.get(),
                                   [stream = &consumer->stream()] { stream->finish(); });
            co_await consumer->settled();
        }
        if (!self)
            co_return;
        if (const std::shared_ptr<Save> save = m_saving) {
            // The stop publishes the outcome of its own save.
            QCoro::Task<bool> waiting = awaitForExit(writer, options, live, save);
            const bool stored = co_await std::move(waiting);
            if (!stored || !self)
                co_return;
        }
        // Rough notes typed after the stop took them.
        QCoro::Task<void> late = keepLateNotesForExit();
        co_await std::move(late);
        co_return;
    }

    if (m_state.kind() == CallState::Kind::Error && m_unsaved) {
        // The save failed at the stop: once more, and else the recovery file.
        const Unsaved unsaved = *m_unsaved;
        const std::shared_ptr<Save> save =
            postSave(writer, live, unsaved.endedCall, m_noteID, unsaved.finals);
        save->recoveryWritten = unsaved.recoveryWritten;
        QCoro::Task<bool> waiting = awaitForExit(writer, options, live, save);
        const bool stored = co_await std::move(waiting);
        if (!self)
            co_return;
        m_unsaved->recoveryWritten = save->recoveryWritten;
        if (!stored)
            co_return;
        m_unsaved.reset();
        if (save->recoveryWritten)
            QFile::remove(recoveryPath(options, unsaved.endedCall.id));
        setCallStored(true);
        setState(CallState::saved());
        if (!m_attendees.isEmpty()) {
            const std::shared_ptr<RecordingWriter::Outcome> attended = writer->run(
                RecordingWriter::Kind::once, [id = unsaved.endedCall.id, names = m_attendees](
                                                 CallStore& store) { store.setAttendees(id, names); });
            co_await attended->finishedWithin(options.exitStoreWaitMs);
        }
        co_return;
    }

    if (m_callStored) {
        // Saved, or the notes failed: only rough notes typed after the library took them are left.
        QCoro::Task<void> late = keepLateNotesForExit();
        co_await std::move(late);
        co_return;
    }

    if (m_state.kind() != CallState::Kind::Recording || !m_startedCall)
        co_return;
    // start() and stop() do nothing from here on.
    setState(CallState::enhancing());

    const QUuid noteID = m_noteID;
    const std::shared_ptr<Consumer> consumer = m_consumer;
    const Call startedCall = *m_startedCall;
    const QStringList attendees = m_attendees;
    const Now now = m_now;

    m_transcription->finish();
    if (consumer) {
        // The segments already received are kept; those the service has not sent by then are not.
        QTimer::singleShot(exitGraceMs, consumer.get(), [stream = &consumer->stream()] { stream->finish(); });
        co_await consumer->ended();
    }

    // The same note the recording stored while it ran, completed.
    const Call endedCall = startedCall.ended(now());
    const std::shared_ptr<Save> save = postSave(writer, live, endedCall, noteID, live->transcript.finals());
    // A second way out meanwhile waits for this save as well, instead of finding nothing to do.
    if (self) {
        self->m_endedCall = endedCall;
        self->m_saving = save;
    }
    QCoro::Task<bool> waiting = awaitForExit(writer, options, live, save);
    const bool stored = co_await std::move(waiting);
    if (self && self->m_saving == save)
        self->m_saving.reset();
    if (stored && !attendees.isEmpty()) {
        // Written before the process ends, as far as the way out can wait.
        const std::shared_ptr<RecordingWriter::Outcome> attended =
            writer->run(RecordingWriter::Kind::once, [id = startedCall.id, attendees](CallStore& store) {
                store.setAttendees(id, attendees);
            });
        co_await attended->finishedWithin(options.exitStoreWaitMs);
    }
    if (!self)
        co_return;
    if (stored) {
        setCallStored(true);
        setState(CallState::saved());
        co_return;
    }
    m_unsaved = Unsaved{endedCall, save->payload.segments, save->recoveryWritten};
    setState(CallState::error(kSaveFailed + textAfterColon(save->outcome->failure().value_or(kNotAnswered))));
}

} // namespace nolari
