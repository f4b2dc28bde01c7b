#include "core/Session/CallSession.h"

#include "core/Backends/AnthropicErrors.h"
#include "core/Notes/EnhancementBackend.h"
#include "core/Notes/TitleBackend.h"
#include "core/Persistence/CallStore.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/SafeFile.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <vector>

namespace nolari {

namespace {

const QString kCreateFailed = QStringLiteral("Impossibile creare la call: ");
const QString kSaveFailed = QStringLiteral("Salvataggio fallito: ");
const QString kEnhanceFailed = QStringLiteral("Fusione note fallita (appunti salvati): ");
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

void writeLine(const CallSessionOptions& options, const QString& line) {
    if (options.log) {
        options.log(line);
        return;
    }
    logLine(line);
}

} // namespace

// What a recording collects, kept by the session and by a stop under way.
struct CallSession::Live {
    TranscriptStore transcript;
    QString bullets;
};

// One run of the segment consumer: its stream, whether it was cancelled, and whether it has
// ended, which a stop awaits.
class CallSession::Consumer : public QObject {
public:
    explicit Consumer(std::shared_ptr<LiveSegmentStream> stream) : m_stream(std::move(stream)) {}

    LiveSegmentStream& stream() const { return *m_stream; }
    bool isCancelled() const { return m_cancelled; }

    // The consumer ends at its next wake-up; segments still queued are dropped.
    void cancel() {
        m_cancelled = true;
        m_stream->finish();
    }

    // Called once by the consumer as it ends: every waiter resumes from the event loop.
    void markEnded() {
        m_ended = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    // Awaitable that completes after every coroutine that awaited ended() before it has resumed
    // (and run to its next suspension): resumptions are queued in order.
    auto settled() {
        struct Awaiter {
            Consumer* consumer;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const {
                if (!consumer->m_ended) {
                    consumer->m_waiters.push_back(handle);
                    return;
                }
                QMetaObject::invokeMethod(
                    consumer, [handle] { handle.resume(); }, Qt::QueuedConnection);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Awaitable that completes once the consumer has ended. The awaiting coroutine must hold a
    // reference to this consumer until it resumes.
    auto ended() {
        struct Awaiter {
            Consumer* consumer;
            bool await_ready() const noexcept { return consumer->m_ended; }
            void await_suspend(std::coroutine_handle<> handle) const {
                consumer->m_waiters.push_back(handle);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    const std::shared_ptr<LiveSegmentStream> m_stream;
    bool m_cancelled = false;
    bool m_ended = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// What the stop does once the call is saved: the enhanced notes, then attendees and title.
struct CallSession::AfterSave {
    std::shared_ptr<Live> live;
    std::shared_ptr<CallStore> repo;
    std::shared_ptr<EnhancementBackend> enhancement;
    std::shared_ptr<TitleBackend> titleBackend;
    Note note;
    NoteTemplate noteTemplate;
    QStringList attendees;
};

CallSession::CallSession(std::shared_ptr<CallStore> repo, std::shared_ptr<TranscriptionBackend> transcription,
                         std::shared_ptr<EnhancementBackend> enhancement, std::shared_ptr<TitleBackend> title,
                         Now now, NoteTemplate noteTemplate, QStringList attendees, Options options,
                         QObject* parent)
    : QObject(parent), m_repo(std::move(repo)), m_transcription(std::move(transcription)),
      m_enhancement(std::move(enhancement)), m_title(std::move(title)), m_now(std::move(now)),
      m_template(std::move(noteTemplate)), m_attendees(std::move(attendees)), m_options(std::move(options)),
      m_live(std::make_shared<Live>()) {
    m_notesTimer.setSingleShot(true);
    m_notesTimer.setInterval(m_options.notesSaveDelayMs);
    connect(&m_notesTimer, &QTimer::timeout, this, &CallSession::storeRoughNotes);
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
    // Stored once typing pauses; every keystroke moves the moment further.
    if (m_state.kind() == CallState::Kind::Recording)
        m_notesTimer.start();
    emit bulletsChanged();
}

void CallSession::storeRoughNotes() {
    if (m_state.kind() != CallState::Kind::Recording || !m_startedCall)
        return;
    try {
        m_repo->upsertNote(Note{m_noteID, m_startedCall->id, m_live->bullets, std::nullopt});
    } catch (...) {
        // Kept in memory and saved at the stop all the same.
        writeLine(m_options, QStringLiteral("[Nolari] CallSession: appunti non salvati durante la "
                                            "registrazione: ") +
                                 currentErrorText());
    }
}

TranscriptStore* CallSession::transcript() const {
    return &m_live->transcript;
}

QString CallSession::defaultRecoveryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nolari/recovery");
}

QCoro::Task<void> CallSession::start(QString title) {
    // Runs without suspending: nothing else can interleave with these steps.
    if (m_state.kind() == CallState::Kind::Recording || m_state.kind() == CallState::Kind::Enhancing)
        co_return;
    if (m_consumer)
        m_consumer->cancel();

    m_live->transcript.reset();
    setBullets(QString());
    m_startedCall.reset();
    setCurrentCallID(std::nullopt);
    m_unsaved.reset();
    setCallStored(false);

    const Call call{newUuid(), title, m_now(), std::nullopt};
    try {
        m_repo->beginRecording(call);
    } catch (...) {
        setState(CallState::error(kCreateFailed + textAfterColon(currentErrorText())));
        co_return;
    }
    m_startedCall = call;
    m_noteID = newUuid();
    setCurrentCallID(call.id);
    setState(CallState::recording());

    m_consumer = std::make_shared<Consumer>(m_transcription->stream());
    consume(m_live, call.id, m_consumer, m_repo, m_options);
}

QCoro::Task<void> CallSession::consume(std::weak_ptr<Live> live, QUuid callID,
                                       std::shared_ptr<Consumer> consumer, std::shared_ptr<CallStore> repo,
                                       Options options) {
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
        // Stored as it arrives, so that a crash keeps it; the stop saves it again under the same
        // identifier.
        try {
            repo->appendSegment(target->transcript.finals().last());
        } catch (...) {
            writeLine(options, QStringLiteral("[Nolari] CallSession: segmento non salvato durante la "
                                              "registrazione: ") +
                                   currentErrorText());
        }
    }
    consumer->markEnded();
}

QCoro::Task<void> CallSession::stop() {
    if (m_state.kind() != CallState::Kind::Recording || !m_startedCall)
        co_return;
    m_notesTimer.stop();
    setState(CallState::enhancing());

    // Everything the stop needs, held by the stop itself: the session may go away before it
    // returns, and what it still has to save must not go with it.
    QPointer<CallSession> self(this);
    const std::shared_ptr<Live> live = m_live;
    const std::shared_ptr<CallStore> repo = m_repo;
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
    const QString bullets = live->bullets;
    const Note note{noteID, startedCall.id, bullets, std::nullopt};
    const Call endedCall = startedCall.ended(now());
    const QList<TranscriptSegment> finals = live->transcript.finals();
    try {
        repo->finalize(endedCall, note, finals);
    } catch (...) {
        const QString failure = currentErrorText();
        const bool kept = writeRecoveryFile(options, SyncPayload{endedCall, note, finals});
        if (self)
            self->m_unsaved = Unsaved{endedCall, note, finals, kept};
        publish(CallState::error(kSaveFailed + textAfterColon(failure)));
        co_return;
    }
    if (self)
        self->setCallStored(true);

    QCoro::Task<void> finishing =
        enhanceAndName(self, AfterSave{live, repo, enhancement, titleBackend, note, noteTemplate, attendees});
    co_await std::move(finishing);
}

QCoro::Task<void> CallSession::retrySave() {
    if (m_state.kind() != CallState::Kind::Error || !m_unsaved)
        co_return;
    const Unsaved unsaved = *m_unsaved;
    setState(CallState::enhancing());
    try {
        m_repo->finalize(unsaved.endedCall, unsaved.note, unsaved.finals);
    } catch (...) {
        const QString failure = currentErrorText();
        if (!m_unsaved->recoveryWritten)
            m_unsaved->recoveryWritten =
                writeRecoveryFile(m_options, SyncPayload{unsaved.endedCall, unsaved.note, unsaved.finals});
        setState(CallState::error(kSaveFailed + textAfterColon(failure)));
        co_return;
    }
    m_unsaved.reset();
    // The library holds the call now; the copy would only be imported over later changes.
    if (unsaved.recoveryWritten)
        QFile::remove(recoveryPath(m_options, unsaved.endedCall.id));
    setCallStored(true);

    QCoro::Task<void> finishing =
        enhanceAndName(QPointer<CallSession>(this), AfterSave{m_live, m_repo, m_enhancement, m_title,
                                                              unsaved.note, m_template, m_attendees});
    co_await std::move(finishing);
}

QCoro::Task<void> CallSession::enhanceAndName(QPointer<CallSession> self, AfterSave after) {
    const auto publish = [&self](CallState state) {
        if (self)
            self->setState(std::move(state));
    };
    const QUuid callID = after.note.callID;
    // With neither words nor rough notes there is nothing to ask for: the call stays stored
    // as it is, without notes, and the window says why.
    if (!hasMaterial(after.note.rawBullets, after.live->transcript.finals())) {
        if (!after.attendees.isEmpty()) {
            try {
                after.repo->setAttendees(callID, after.attendees);
            } catch (...) {
            }
        }
        publish(CallState::error(kNothingToWrite));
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
        try {
            after.repo->upsertNote(after.note.withEnhanced(enhanced));
        } catch (...) {
            failure = currentErrorText();
        }
    }
    if (failure) {
        publish(CallState::error(kEnhanceFailed + textAfterColon(*failure)));
        co_return;
    }
    publish(CallState::saved());

    // From here on the notes are shown; attendees and title are best effort.
    if (!after.attendees.isEmpty()) {
        try {
            after.repo->setAttendees(callID, after.attendees);
        } catch (...) {
        }
    }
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
    try {
        after.repo->renameCall(callID, title);
    } catch (...) {
    }
}

QCoro::Task<void> CallSession::stopForExit() {
    if (m_state.kind() == CallState::Kind::Enhancing) {
        // The stop under way stores the call as soon as its consumer has ended, before it asks
        // for the notes; waiting behind it is enough.
        const std::shared_ptr<Consumer> consumer = m_consumer;
        if (consumer) {
            if (!consumer->stream().isFinished())
                QTimer::singleShot(exitGraceMs, consumer.get(),
                                   [stream = &consumer->stream()] { stream->finish(); });
            co_await consumer->settled();
        }
        co_return;
    }
    if (m_state.kind() != CallState::Kind::Recording || !m_startedCall)
        co_return;
    // start() and stop() do nothing from here on.
    m_notesTimer.stop();
    setState(CallState::enhancing());

    QPointer<CallSession> self(this);
    const QUuid noteID = m_noteID;
    const std::shared_ptr<Live> live = m_live;
    const std::shared_ptr<CallStore> repo = m_repo;
    const std::shared_ptr<Consumer> consumer = m_consumer;
    const Call startedCall = *m_startedCall;
    const QStringList attendees = m_attendees;
    const Options options = m_options;
    const Now now = m_now;

    m_transcription->finish();
    if (consumer) {
        // The segments already received are kept; those the service has not sent by then are not.
        QTimer::singleShot(exitGraceMs, consumer.get(), [stream = &consumer->stream()] { stream->finish(); });
        co_await consumer->ended();
    }

    // The same note the recording stored while it ran, completed.
    const Note note{noteID, startedCall.id, live->bullets, std::nullopt};
    const Call endedCall = startedCall.ended(now());
    const QList<TranscriptSegment> finals = live->transcript.finals();
    CallState outcome = CallState::saved();
    try {
        repo->finalize(endedCall, note, finals);
    } catch (...) {
        outcome = CallState::error(kSaveFailed + textAfterColon(currentErrorText()));
        writeRecoveryFile(options, SyncPayload{endedCall, note, finals});
    }
    if (outcome.kind() == CallState::Kind::Saved && self)
        self->setCallStored(true);
    if (outcome.kind() == CallState::Kind::Saved && !attendees.isEmpty()) {
        try {
            repo->setAttendees(startedCall.id, attendees);
        } catch (...) {
        }
    }
    if (self)
        self->setState(std::move(outcome));
}

void CallSession::abortStart(QString reason) {
    if (m_state.kind() != CallState::Kind::Recording)
        return;
    m_notesTimer.stop();
    m_transcription->finish();
    if (m_consumer)
        m_consumer->cancel();
    if (m_currentCallID) {
        try {
            m_repo->deleteCall(*m_currentCallID);
        } catch (...) {
        }
    }
    setCurrentCallID(std::nullopt);
    setState(CallState::error(std::move(reason)));
}

QString CallSession::recoveryPath(const Options& options, const QUuid& callID) {
    const QString folder =
        options.recoveryFolder.isEmpty() ? defaultRecoveryFolder() : options.recoveryFolder;
    return QDir(folder).filePath(uuidText(callID) + QStringLiteral(".json"));
}

bool CallSession::writeRecoveryFile(const Options& options, const SyncPayload& payload) {
    const QString path = recoveryPath(options, payload.call.id);
    std::optional<QString> problem;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        problem = QStringLiteral("cartella non creata");
    else
        problem = writeFileSafely(path, QJsonDocument(toJson(payload)).toJson(QJsonDocument::Indented));
    if (!problem) {
        writeLine(options, QStringLiteral("[Nolari] CallSession: salvataggio fallito, call, appunti e "
                                          "trascrizione conservati in %1")
                               .arg(path));
        return true;
    }
    writeLine(options, QStringLiteral("[Nolari] CallSession: salvataggio fallito e file di recupero "
                                      "non scritto (%1): %2. Call, appunti e trascrizione sono solo in "
                                      "memoria: nulla è stato conservato.")
                           .arg(path, *problem));
    return false;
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
