// CallSession's stop: the save of the whole call, then the enhanced notes, the attendees and the
// title; the retry of a save that failed; the writes of the call and of its rough notes that the
// way out makes too.
#include "core/Backends/AnthropicErrors.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Notes/TitleBackend.h"
#include "core/Persistence/CallStore.h"
#include "core/Session/CallSession.h"
#include "core/Session/CallSessionInternals.h"
#include "core/Text/Error.h"
#include "core/Text/Text.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QFile>
#include <QPointer>
#include <algorithm>

namespace nolari {

namespace {

const QString kEnhanceFailed = QStringLiteral("Fusione note fallita (appunti salvati): ");
// The same failure when the rough notes typed while the notes were written are not in the library.
const QString kEnhanceFailedNotesUnsaved = QStringLiteral("Fusione note fallita: ");
const QString kLateNotesUnsaved = QStringLiteral("\n\nGli ultimi appunti, scritti mentre Nolari scriveva le "
                                                 "note, non sono stati salvati nella libreria: ");
const QString kNothingToWrite = QStringLiteral(
    "Nessuna trascrizione e nessun appunto: non c'è nulla da cui scrivere le note. La call è stata salvata.");

// Whether the call holds anything to write notes from: a final segment with words, or rough notes.
bool hasMaterial(const QString& bullets, const QList<TranscriptSegment>& finals) {
    if (!text::trimWhitespaceAndNewlines(bullets).isEmpty())
        return true;
    return std::any_of(finals.begin(), finals.end(), [](const TranscriptSegment& segment) {
        return !text::trimWhitespaceAndNewlines(segment.text).isEmpty();
    });
}

} // namespace

QCoro::Task<void> CallSession::stop() {
    if (m_state.kind() != CallState::Kind::Recording || !m_startedCall)
        co_return;
    // The save takes the rough notes as they are; typing on starts the wait again.
    m_notesTimer.stop();
    m_notesMaxTimer.stop();
    setState(CallState::enhancing());

    // Everything the stop needs, held by the stop itself: the session may go away before it
    // returns, and what it still has to save must not go with it.
    QPointer<CallSession> self(this);
    const std::shared_ptr<Live> live = m_live;
    const std::shared_ptr<RecordingWriter> writer = m_writer;
    const std::shared_ptr<TranscriptionBackend> transcription = m_transcription;
    const std::shared_ptr<EnhancementBackend> enhancement = m_enhancement;
    const std::shared_ptr<TitleBackend> titleBackend = m_title;
    const std::shared_ptr<Consumer> consumer = m_consumer;
    const Call startedCall = *m_startedCall;
    const QUuid noteID = m_noteID;
    const NoteTemplate noteTemplate = m_template;
    const QStringList attendees = m_attendees;
    const Options options = m_options;
    const Now now = m_now;
    const auto publish = [&self](CallState state) {
        if (self)
            self->setState(std::move(state));
    };

    transcription->finish();
    // The segments that arrive after the close message belong to the call too.
    if (consumer)
        co_await consumer->ended();

    // The rough notes saved and the ones sent for enhancement are the same text.
    const Call endedCall = startedCall.ended(now());
    const std::shared_ptr<Save> save = postSave(writer, live, endedCall, noteID, live->transcript.finals());
    const Note note = *save->payload.note;
    if (self) {
        self->m_endedCall = endedCall;
        self->m_saving = save;
    }
    co_await save->outcome->finished();
    if (self && self->m_saving == save)
        self->m_saving.reset();
    if (save->outcome->failure()) {
        const QString failure = *save->outcome->failure();
        keepInRecovery(options, *live, *save);
        if (self)
            self->m_unsaved = Unsaved{endedCall, save->payload.segments, save->recoveryWritten};
        publish(CallState::error(kSaveFailed + textAfterColon(failure)));
        co_return;
    }
    if (self)
        self->setCallStored(true);

    QCoro::Task<void> finishing =
        enhanceAndName(self, AfterSave{endedCall, live, writer, enhancement, titleBackend, note, noteTemplate,
                                       attendees, options});
    co_await std::move(finishing);
}

std::shared_ptr<CallSession::Save> CallSession::postSave(const std::shared_ptr<RecordingWriter>& writer,
                                                         const std::shared_ptr<Live>& live, Call endedCall,
                                                         QUuid noteID, QList<TranscriptSegment> finals) {
    auto save = std::make_shared<Save>();
    save->payload =
        SyncPayload{endedCall, Note{noteID, endedCall.id, live->bullets, live->enhanced}, std::move(finals)};
    const SyncPayload payload = save->payload;
    save->outcome = writer->run(
        RecordingWriter::Kind::complete,
        [payload](CallStore& store) { store.finalize(payload.call, *payload.note, payload.segments); },
        notesStoredWhenWritten(live, payload.note->rawBullets));
    return save;
}

std::shared_ptr<CallSession::Save> CallSession::postNotes(const std::shared_ptr<RecordingWriter>& writer,
                                                          const std::shared_ptr<Live>& live, Call endedCall,
                                                          QUuid noteID) {
    auto save = std::make_shared<Save>();
    const Note note{noteID, endedCall.id, live->bullets, live->enhanced};
    save->payload = SyncPayload{endedCall, note, live->transcript.finals()};
    save->outcome = writer->run(
        RecordingWriter::Kind::once, [note](CallStore& store) { store.upsertNote(note); },
        notesStoredWhenWritten(live, note.rawBullets));
    return save;
}

RecordingWriter::Done CallSession::notesStoredWhenWritten(const std::shared_ptr<Live>& live, QString text) {
    // Once written, the rough notes the library holds are those of the write.
    return [held = std::weak_ptr<Live>(live), text = std::move(text)](const RecordingWriter::Result& result) {
        const std::shared_ptr<Live> target = held.lock();
        if (target && result.written)
            target->noteStored(text);
    };
}

QCoro::Task<void> CallSession::retrySave() {
    if (m_state.kind() != CallState::Kind::Error || !m_unsaved)
        co_return;
    const Unsaved unsaved = *m_unsaved;
    setState(CallState::enhancing());
    QPointer<CallSession> self(this);
    const std::shared_ptr<Save> save =
        postSave(m_writer, m_live, unsaved.endedCall, m_noteID, unsaved.finals);
    save->recoveryWritten = unsaved.recoveryWritten;
    m_saving = save;
    co_await save->outcome->finished();
    if (!self)
        co_return;
    if (m_saving == save)
        m_saving.reset();
    if (save->outcome->failure()) {
        keepInRecovery(m_options, *m_live, *save);
        m_unsaved->recoveryWritten = save->recoveryWritten;
        setState(CallState::error(kSaveFailed + textAfterColon(*save->outcome->failure())));
        co_return;
    }
    m_unsaved.reset();
    // The library holds the call now; the copy would only be imported over later changes.
    if (save->recoveryWritten)
        QFile::remove(recoveryPath(m_options, unsaved.endedCall.id));
    setCallStored(true);

    QCoro::Task<void> finishing =
        enhanceAndName(self, AfterSave{unsaved.endedCall, m_live, m_writer, m_enhancement, m_title,
                                       *save->payload.note, m_template, m_attendees, m_options});
    co_await std::move(finishing);
}

QCoro::Task<void> CallSession::enhanceAndName(QPointer<CallSession> self, AfterSave after) {
    const auto publish = [&self](CallState state) {
        if (self)
            self->setState(std::move(state));
    };
    const QUuid callID = after.note.callID;
    const auto storeAttendees = [&after, callID] {
        if (after.attendees.isEmpty())
            return;
        after.writer->post(RecordingWriter::Kind::once, [callID, names = after.attendees](CallStore& store) {
            store.setAttendees(callID, names);
        });
    };
    // With neither words nor rough notes there is nothing to ask for: the call stays stored
    // as it is, without notes, and the window says why.
    if (!hasMaterial(after.note.rawBullets, after.live->transcript.finals())) {
        storeAttendees();
        QCoro::Task<std::optional<QString>> storing = storeLateNotes(self, after);
        const std::optional<QString> notesFailure = co_await std::move(storing);
        publish(CallState::error(notesFailure
                                     ? kNothingToWrite + kLateNotesUnsaved + textAfterColon(*notesFailure)
                                     : kNothingToWrite));
        co_return;
    }

    const QString transcriptText = after.live->transcript.plainText();
    QString enhanced;
    std::optional<QString> failure;
    try {
        enhanced =
            co_await after.enhancement->enhance(after.note.rawBullets, transcriptText, after.noteTemplate);
        // Blank notes would replace the rough notes with nothing.
        if (text::trimWhitespaceAndNewlines(enhanced).isEmpty())
            throw EnhancementError::emptyAnswer(QString());
    } catch (...) {
        failure = currentErrorText();
    }
    if (!failure) {
        // The rough notes as they are now: the user may have typed on while the notes were
        // written. Later writes of the rough notes keep the enhanced notes.
        after.live->enhanced = enhanced;
        const Note note{after.note.id, callID, after.live->bullets, enhanced};
        const std::shared_ptr<RecordingWriter::Outcome> upserted = after.writer->run(
            RecordingWriter::Kind::once, [note](CallStore& store) { store.upsertNote(note); });
        co_await upserted->finished();
        if (upserted->failure()) {
            after.live->enhanced.reset();
            failure = upserted->failure();
        } else {
            after.live->noteStored(note.rawBullets);
        }
    }
    if (failure) {
        // The rough notes typed while the notes were written are stored before the window says what
        // became of the call: "appunti salvati" only when they are.
        QCoro::Task<std::optional<QString>> storing = storeLateNotes(self, after);
        const std::optional<QString> notesFailure = co_await std::move(storing);
        if (notesFailure)
            publish(CallState::error(kEnhanceFailedNotesUnsaved + textAfterColon(*failure) +
                                     kLateNotesUnsaved + textAfterColon(*notesFailure)));
        else
            publish(CallState::error(kEnhanceFailed + textAfterColon(*failure)));
        co_return;
    }
    publish(CallState::saved());

    // From here on the notes are shown; attendees and title are best effort.
    storeAttendees();
    if (!after.titleBackend)
        co_return;
    QString title;
    try {
        title = co_await after.titleBackend->title(enhanced, transcriptText);
    } catch (...) {
        co_return;
    }
    if (text::trimWhitespaceAndNewlines(title).isEmpty())
        co_return;
    after.writer->post(RecordingWriter::Kind::once,
                       [callID, title](CallStore& store) { store.renameCall(callID, title); });
}

QCoro::Task<std::optional<QString>> CallSession::storeLateNotes(QPointer<CallSession> self, AfterSave after) {
    // Written now, not once typing pauses; again while the editor, still open, takes more.
    while (after.live->storedBullets != after.live->bullets) {
        if (self) {
            self->m_notesTimer.stop();
            self->m_notesMaxTimer.stop();
        }
        const std::shared_ptr<Save> notes =
            postNotes(after.writer, after.live, after.endedCall, after.note.id);
        co_await notes->outcome->finished();
        if (notes->outcome->written())
            continue;
        const QString failure = notes->outcome->failure().value_or(kNotAnswered);
        // Kept in the recovery file, and "Riprova" saves the call again with them.
        keepInRecovery(after.options, *after.live, *notes);
        if (self)
            self->m_unsaved = Unsaved{after.endedCall, notes->payload.segments, notes->recoveryWritten};
        co_return failure;
    }
    co_return std::nullopt;
}

} // namespace nolari
