#include "core/Session/CallSession.h"

#include "core/Backends/AnthropicErrors.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Notes/TitleBackend.h"
#include "core/Persistence/CallStore.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Session/CallSessionInternals.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <vector>

namespace nolari {

namespace {

const QString kCreateFailed = QStringLiteral("Impossibile creare la call: ");
const QString kEnhanceFailed = QStringLiteral("Fusione note fallita (appunti salvati): ");
// The same failure when the rough notes typed while the notes were written are not in the library.
const QString kEnhanceFailedNotesUnsaved = QStringLiteral("Fusione note fallita: ");
const QString kLateNotesUnsaved = QStringLiteral("\n\nGli ultimi appunti, scritti mentre Nolari scriveva le "
                                                 "note, non sono stati salvati nella libreria: ");
// What became of the rough notes typed while a start that failed was writing the call row.
const QString kStartNotesKept =
    QStringLiteral("\n\nGli appunti che hai scritto sono stati conservati: al prossimo avvio li trovi nella "
                   "libreria, in una call con questo titolo.");
const QString kStartNotesLost =
    QStringLiteral("\n\nNon è stato possibile conservare gli appunti che hai scritto.");
// The same once a start undone after its call row was written has stored the call with them.
const QString kStartNotesSaved = QStringLiteral(
    "\n\nGli appunti che hai scritto sono stati salvati nella libreria, in una call con questo titolo.");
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

void writeLine(const CallSessionOptions& options, const QString& line) {
    if (options.log) {
        options.log(line);
        return;
    }
    logLine(line);
}

CallSession::CallSession(std::shared_ptr<CallStore> repo, std::shared_ptr<TranscriptionBackend> transcription,
                         std::shared_ptr<EnhancementBackend> enhancement, std::shared_ptr<TitleBackend> title,
                         Now now, NoteTemplate noteTemplate, QStringList attendees, Options options,
                         QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_transcription(std::move(transcription)),
      m_enhancement(std::move(enhancement)), m_title(std::move(title)), m_now(std::move(now)),
      m_template(std::move(noteTemplate)), m_attendees(std::move(attendees)), m_options(std::move(options)),
      m_live(std::make_shared<Live>()),
      m_writer(m_options.writer ? m_options.writer : RecordingWriter::onCallerThread(m_repo)) {
    for (QTimer* timer : {&m_notesTimer, &m_notesMaxTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &CallSession::storeRoughNotes);
    }
    m_notesTimer.setInterval(m_options.notesSaveDelayMs);
    m_notesMaxTimer.setInterval(m_options.notesMaxWaitMs);
}

CallSession::~CallSession() {
    // A stop under way holds the consumer and still needs its last segments.
    if (m_consumer && m_state.kind() != CallState::Kind::Enhancing)
        m_consumer->cancel();
}

const QString& CallSession::bullets() const {
    return m_live->bullets;
}

void CallSession::setBullets(const QString& bullets) {
    if (m_live->bullets == bullets)
        return;
    m_live->bullets = bullets;
    // Stored once typing pauses (every keystroke moves that moment further), and at the latest a
    // fixed while after the first keystroke not yet stored. Also while the notes are being
    // written: the editor is still open, and what is typed there belongs to the call.
    const CallState::Kind kind = m_state.kind();
    if (m_startedCall && (kind == CallState::Kind::Recording || kind == CallState::Kind::Enhancing)) {
        m_notesTimer.start();
        if (!m_notesMaxTimer.isActive())
            m_notesMaxTimer.start();
    }
    emit bulletsChanged();
}

void CallSession::storeRoughNotes() {
    m_notesTimer.stop();
    m_notesMaxTimer.stop();
    // After a failed save the retry (or the way out) takes the notes as they are.
    const CallState::Kind kind = m_state.kind();
    if (!m_startedCall || kind == CallState::Kind::Error || kind == CallState::Kind::Idle)
        return;
    if (m_live->storedBullets == m_live->bullets)
        return;
    const Note note{m_noteID, m_startedCall->id, m_live->bullets, m_live->enhanced};
    m_writer->post(
        RecordingWriter::Kind::progress, [note](CallStore& store) { store.upsertNote(note); },
        [live = std::weak_ptr<Live>(m_live), options = m_options,
         text = note.rawBullets](const RecordingWriter::Result& result) {
            if (result.written) {
                if (const std::shared_ptr<Live> held = live.lock())
                    held->noteStored(text);
            } else if (result.failure) {
                // Kept in memory and saved at the stop all the same.
                writeLine(options, QStringLiteral("[Nolari] CallSession: appunti non salvati durante la "
                                                  "registrazione: ") +
                                       *result.failure);
            }
        });
}

StoredSoFar CallSession::storedSoFar() const {
    StoredSoFar stored;
    stored.finals = int(m_live->transcript.finals().size());
    stored.storedFinals = std::min(m_live->storedFinals, stored.finals);
    // The stop's save stored the end and every final segment.
    stored.endStored = m_callStored;
    if (m_callStored)
        stored.storedFinals = stored.finals;
    stored.notesTyped = !text::trimWhitespaceAndNewlines(m_live->bullets).isEmpty();
    stored.notesStored = m_live->storedBullets == m_live->bullets;
    stored.earlierNotesStored =
        m_live->storedBullets && !text::trimWhitespaceAndNewlines(*m_live->storedBullets).isEmpty();
    return stored;
}

TranscriptStore* CallSession::transcript() const {
    return &m_live->transcript;
}

QCoro::Task<void> CallSession::start(QString title) {
    // Suspends only while the call row is written (the state is still idle then): a second start
    // meanwhile does nothing.
    if (m_state.kind() == CallState::Kind::Recording || m_state.kind() == CallState::Kind::Enhancing ||
        m_starting)
        co_return;
    if (m_consumer)
        m_consumer->cancel();

    m_live->transcript.reset();
    setBullets(QString());
    m_live->enhanced.reset();
    m_live->storedFinals = 0;
    m_live->storedBullets.reset();
    m_startedCall.reset();
    m_endedCall.reset();
    setCurrentCallID(std::nullopt);
    m_unsaved.reset();
    setCallStored(false);

    const Call call{newUuid(), title, m_now(), std::nullopt};
    QPointer<CallSession> self(this);
    m_starting = true;
    const std::shared_ptr<RecordingWriter::Outcome> created =
        m_writer->run(RecordingWriter::Kind::once, [call](CallStore& store) { store.beginRecording(call); });
    co_await created->finished();
    if (!self)
        co_return;
    m_starting = false;
    if (created->failure()) {
        QString message = kCreateFailed + textAfterColon(*created->failure());
        // What was typed while "Avvio…" showed belongs to the call the user meant to record: it is
        // kept as that call, ended now, for the next start to put into the library.
        if (!text::trimWhitespaceAndNewlines(m_live->bullets).isEmpty()) {
            const SyncPayload typed{
                call.ended(m_now()), Note{newUuid(), call.id, m_live->bullets, std::nullopt}, {}};
            message += writeRecoveryFile(m_options, typed) ? kStartNotesKept : kStartNotesLost;
        }
        setState(CallState::error(message));
        co_return;
    }
    m_startedCall = call;
    m_noteID = newUuid();
    setCurrentCallID(call.id);
    setState(CallState::recording());

    m_consumer = std::make_shared<Consumer>(m_transcription->stream());
    consume(m_live, call.id, m_consumer, m_writer, m_options);
}

QCoro::Task<void> CallSession::consume(std::weak_ptr<Live> live, QUuid callID,
                                       std::shared_ptr<Consumer> consumer,
                                       std::shared_ptr<RecordingWriter> writer, Options options) {
    for (;;) {
        std::optional<LiveEvent> event = co_await consumer->stream().nextEvent();
        if (!event || consumer->isCancelled())
            break;
        const std::shared_ptr<Live> target = live.lock();
        if (!target)
            break;
        const LiveSegment* segment = std::get_if<LiveSegment>(&*event);
        if (!segment) {
            target->transcript.applyLink(std::get<LinkChange>(*event));
            continue;
        }
        target->transcript.ingest(*segment, callID);
        if (!segment->isFinal)
            continue;
        // Stored as it arrives (after the writes before it), so that a crash keeps it; the stop
        // saves it again under the same identifier.
        const TranscriptSegment final = target->transcript.finals().last();
        writer->post(
            RecordingWriter::Kind::progress, [final](CallStore& store) { store.appendSegment(final); },
            [live, options](const RecordingWriter::Result& result) {
                if (result.written) {
                    if (const std::shared_ptr<Live> held = live.lock())
                        ++held->storedFinals;
                } else if (result.failure) {
                    writeLine(options, QStringLiteral("[Nolari] CallSession: segmento non salvato durante la "
                                                      "registrazione: ") +
                                           *result.failure);
                }
            });
    }
    consumer->markEnded();
}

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

void CallSession::abortStart(QString reason) {
    if (m_state.kind() != CallState::Kind::Recording)
        return;
    m_notesTimer.stop();
    m_notesMaxTimer.stop();
    m_transcription->finish();
    if (m_consumer)
        m_consumer->cancel();
    if (m_startedCall && !text::trimWhitespaceAndNewlines(m_live->bullets).isEmpty()) {
        // Rough notes typed while "Avvio…" showed: the call they were typed for is kept, ended now,
        // with them. The recovery file holds it at once, until the library has it.
        const SyncPayload kept{m_startedCall->ended(m_now()),
                               Note{m_noteID, m_startedCall->id, m_live->bullets, std::nullopt},
                               m_live->transcript.finals()};
        const bool copied = writeRecoveryFile(m_options, kept);
        const QString shown = reason + (copied ? kStartNotesKept : kStartNotesLost);
        // Held here: whoever the new state tells may let the session go.
        const std::shared_ptr<RecordingWriter> writer = m_writer;
        const Options options = m_options;
        const QPointer<CallSession> self(this);
        setCurrentCallID(std::nullopt);
        setState(CallState::error(shown));
        // Said once the library has the call (a writer on this thread tells before post() returns).
        writer->post(
            RecordingWriter::Kind::complete,
            [kept](CallStore& store) { store.finalize(kept.call, *kept.note, kept.segments); },
            [self, options, kept, copied, shown,
             saved = reason + kStartNotesSaved](const RecordingWriter::Result& result) {
                if (!result.written) {
                    writeLine(options, QStringLiteral("[Nolari] CallSession: call di un avvio annullato non "
                                                      "salvata nella libreria: ") +
                                           result.failure.value_or(kNotAnswered));
                    return;
                }
                if (copied)
                    QFile::remove(recoveryPath(options, kept.call.id));
                if (self && self->m_state == CallState::error(shown))
                    self->setState(CallState::error(saved));
            });
        return;
    }
    if (m_currentCallID)
        m_writer->post(RecordingWriter::Kind::once,
                       [id = *m_currentCallID](CallStore& store) { store.deleteCall(id); });
    setCurrentCallID(std::nullopt);
    setState(CallState::error(std::move(reason)));
}

void CallSession::setState(CallState state) {
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void CallSession::setCallStored(bool stored) {
    if (m_callStored == stored)
        return;
    m_callStored = stored;
    emit callStoredChanged();
}

void CallSession::setCurrentCallID(std::optional<QUuid> id) {
    if (m_currentCallID == id)
        return;
    m_currentCallID = id;
    emit currentCallIDChanged();
}

} // namespace nolari
