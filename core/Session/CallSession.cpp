#include "core/Session/CallSession.h"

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
// What became of the rough notes typed while a start that failed was writing the call row.
const QString kStartNotesKept =
    QStringLiteral("\n\nGli appunti che hai scritto sono stati conservati: al prossimo avvio li trovi nella "
                   "libreria, in una call con questo titolo.");
const QString kStartNotesLost =
    QStringLiteral("\n\nNon è stato possibile conservare gli appunti che hai scritto.");
// The same once a start undone after its call row was written has stored the call with them.
const QString kStartNotesSaved = QStringLiteral(
    "\n\nGli appunti che hai scritto sono stati salvati nella libreria, in una call con questo titolo.");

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
