#pragma once

#include "core/Models/Call.h"
#include "core/Models/Note.h"
#include "core/Notes/NoteTemplate.h"
#include "core/Session/CallState.h"
#include "core/Session/RecordingWriter.h"
#include "core/Session/StoredSoFar.h"
#include "core/Session/TranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace nolari {

class CallStore;
struct SyncPayload;
class EnhancementBackend;
class TitleBackend;
class TranscriptionBackend;

// Where a session writes what it could not save, where it reports it, how soon it stores the
// rough notes the user types, and what runs its writes.
struct CallSessionOptions {
    // Folder of the recovery files; defaultRecoveryFolder() when empty.
    QString recoveryFolder;
    // Receives the console lines; logLine() when empty.
    std::function<void(const QString&)> log;
    // The rough notes are stored once typing has paused this long...
    int notesSaveDelayMs = 3000;
    // ...and, while typing goes on, at the latest this long after the first keystroke not yet
    // stored.
    int notesMaxWaitMs = 5000;
    // Runs every write of the recording, in order; when empty, the writes run on the session's
    // thread against its store (RecordingWriter::onCallerThread).
    std::shared_ptr<RecordingWriter> writer;
    // How long a process that is about to end waits for the call's write before it keeps the
    // call in the recovery file instead.
    int exitStoreWaitMs = 2000;
};

// The observable model of one recording, from the moment its call row is written until the
// enhanced notes and the automatic title are stored: the live transcript, the rough notes the
// user types and the state the recording window shows.
//
// Main thread only. start(), stop() and abortStart() never fail towards the caller: a failure
// becomes the error state with a fixed Italian prefix and the error's text.
//
// Lifetime: the segment consumer holds the recording's data weakly, so it never keeps a closed
// window's session alive. A stop under way holds the store, the backends and the recording's
// data (transcript and rough notes) itself: if the session goes away while it runs, the call,
// notes, attendees and title are still saved; only the state is no longer published.
//
// A recording is stored as it goes, so that a crash keeps what was said and typed: each final
// segment as it arrives, the rough notes once typing pauses (notesSaveDelayMs) or at the latest
// notesMaxWaitMs after the first keystroke not yet stored. At the stop, finalize completes the
// same rows (the note keeps one identifier for the whole call). Rough notes typed after the stop
// has taken them (while the notes are being written) are stored with the call in the same way,
// and at once when the notes fail, before the state says so: the error says "appunti salvati"
// only when they are. Rough notes typed while a start that fails is writing the call row are
// kept in the recovery file as that call; those typed before a start is undone (abortStart) are
// kept with the call, not deleted.
// Every write goes through the options' writer, in order: with the application's writer a lock
// or a slow disk delays the storage, never the session's thread.
//
// When the call cannot be saved at the stop, the call with its rough notes and final transcript
// is written as JSON (the library's sync payload form) into the recovery folder, one file per
// call named "<call id>.json", and the path is logged; the error message says whether that copy
// exists. retrySave() tries the save again.
//
// The definitions, by part: CallSession.cpp (the start, the recording, abortStart),
// CallSessionStop.cpp (the stop and retrySave), CallSessionExit.cpp (stopForExit) and
// CallSessionRecovery.cpp (the recovery file); CallSessionInternals.h holds what they share.
class CallSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(nolari::CallState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString bullets READ bullets WRITE setBullets NOTIFY bulletsChanged)
    Q_PROPERTY(nolari::TranscriptStore* transcript READ transcript CONSTANT)
    Q_PROPERTY(QUuid currentCallID READ currentCallIDOrNull NOTIFY currentCallIDChanged)

public:
    using Now = std::function<QDateTime()>;
    using Options = CallSessionOptions;

    // `title` may be null: no title is then asked.
    CallSession(std::shared_ptr<CallStore> repo, std::shared_ptr<TranscriptionBackend> transcription,
                std::shared_ptr<EnhancementBackend> enhancement, std::shared_ptr<TitleBackend> title, Now now,
                NoteTemplate noteTemplate, QStringList attendees, Options options = {},
                QObject* parent = nullptr);
    ~CallSession() override;

    const CallState& state() const { return m_state; }
    const QString& bullets() const;
    void setBullets(const QString& bullets);
    TranscriptStore* transcript() const;
    // The call row this session wrote; nothing before and after an aborted start.
    const std::optional<QUuid>& currentCallID() const { return m_currentCallID; }
    QUuid currentCallIDOrNull() const { return m_currentCallID.value_or(QUuid()); }
    const NoteTemplate& noteTemplate() const { return m_template; }

    // Writes the call row (the title as given) and starts collecting the live transcript.
    // Does nothing while recording or enhancing.
    QCoro::Task<void> start(QString title);

    // Closes the transcription, waits for its last segments, saves the call with its rough notes
    // and final segments, asks for the enhanced notes and saves them (state saved), then stores
    // the attendees and the automatic title. Does nothing unless recording.
    // Blank enhanced notes are a failed enhancement. A call without words in its transcript and
    // without rough notes asks for nothing: it is saved with its attendees and the state tells
    // that there was nothing to write notes from.
    QCoro::Task<void> stop();

    // For a process that is about to end (a signal, the session's end, "Esci comunque", the
    // computer going to sleep or shutting down): closes the transcription, gives it a short grace
    // for its last segments, and stores the call with its end, rough notes and final segments,
    // without asking for the enhanced notes; state saved (or error). While a stop is under way it
    // waits for that stop's save; after a failed save it tries the save once more. Whenever the
    // write fails, or has not finished within exitStoreWaitMs (a lock, a slow disk), the call is
    // kept in the recovery file instead and the writer stops waiting. Rough notes typed after a
    // stop took them are stored too, also once the call is saved or its notes failed. Does
    // nothing when nothing is held only in memory.
    QCoro::Task<void> stopForExit();

    // How long stopForExit() waits for the transcription's last segments.
    static constexpr int exitGraceMs = 2000;

    // Undoes a start whose capture could not begin: closes the transcription, deletes the call
    // just written and shows exactly `reason`. Does nothing unless recording. When rough notes were
    // typed, the call is kept instead, ended now, with them: in the recovery file at once and in
    // the library once it answers; `reason` is followed by where the notes are.
    void abortStart(QString reason);

    // After a failed save at the stop: saves the same call, notes and transcript again and goes
    // on as the stop would (enhanced notes, attendees, title); a recovery file it no longer
    // needs is removed. Does nothing otherwise.
    QCoro::Task<void> retrySave();
    // Whether a failed save can be tried again.
    bool canRetrySave() const { return m_unsaved.has_value(); }
    // True when the last save failed and no recovery file holds the call either: closing now
    // loses what is only in memory.
    bool unsavedAnywhere() const { return m_unsaved && !m_unsaved->recoveryWritten; }
    // True once the call's end, rough notes and transcript are in the library (the enhanced
    // notes may still be on their way).
    bool callStored() const { return m_callStored; }
    // What the library holds from the writes made as the call went.
    StoredSoFar storedSoFar() const;

    // The application's data folder ($XDG_DATA_HOME/Nolari) followed by "/recovery".
    static QString defaultRecoveryFolder();

signals:
    void stateChanged();
    void bulletsChanged();
    void currentCallIDChanged();
    void callStoredChanged();

private:
    struct Live;
    class Consumer;
    // A save that failed at the stop, kept for retrySave(). The rough notes are taken as they
    // are at each attempt.
    struct Unsaved {
        Call endedCall;
        QList<TranscriptSegment> finals;
        bool recoveryWritten = false;
    };
    // A save of the whole call under way (the stop's or a retry's).
    struct Save;
    // What the stop does once the call is saved, shared with retrySave().
    struct AfterSave;

    static QCoro::Task<void> consume(std::weak_ptr<Live> live, QUuid callID,
                                     std::shared_ptr<Consumer> consumer,
                                     std::shared_ptr<RecordingWriter> writer, Options options);
    static QCoro::Task<void> enhanceAndName(QPointer<CallSession> self, AfterSave after);
    // Posts the save of the whole call as it is now (rough notes included).
    static std::shared_ptr<Save> postSave(const std::shared_ptr<RecordingWriter>& writer,
                                          const std::shared_ptr<Live>& live, Call endedCall, QUuid noteID,
                                          QList<TranscriptSegment> finals);
    // Posts the write of the rough notes as they are now into the note of a call already stored
    // (its enhanced notes kept); the save's payload is the whole call, for the recovery file.
    static std::shared_ptr<Save> postNotes(const std::shared_ptr<RecordingWriter>& writer,
                                           const std::shared_ptr<Live>& live, Call endedCall, QUuid noteID);
    // The completion that records `text` as the rough notes the library holds once written.
    static RecordingWriter::Done notesStoredWhenWritten(const std::shared_ptr<Live>& live, QString text);
    // Keeps the call of `save` in the recovery file, with the rough notes as they are now; once.
    static void keepInRecovery(const Options& options, const Live& live, Save& save);
    // Once the notes have failed: stores the rough notes typed after the save took them. Nothing
    // when the library holds them now; else why not, the call then kept in the recovery file and
    // its save offered again (retrySave).
    static QCoro::Task<std::optional<QString>> storeLateNotes(QPointer<CallSession> self, AfterSave after);
    // On the way out, once the call is stored: rough notes typed after the library last took them
    // are stored, or kept in the recovery file.
    QCoro::Task<void> keepLateNotesForExit();
    // Waits for `save` as a process about to end can; on failure or time-out keeps the call in
    // the recovery file (once). True when the library holds the call.
    static QCoro::Task<bool> awaitForExit(std::shared_ptr<RecordingWriter> writer, Options options,
                                          std::shared_ptr<Live> live, std::shared_ptr<Save> save);
    // Writes the recovery file; true when it holds the whole payload.
    static bool writeRecoveryFile(const Options& options, const SyncPayload& payload);
    static QString recoveryPath(const Options& options, const QUuid& callID);

    void storeRoughNotes();
    void setCallStored(bool stored);

    void setState(CallState state);
    void setCurrentCallID(std::optional<QUuid> id);

    const std::shared_ptr<CallStore> m_repo;
    const std::shared_ptr<TranscriptionBackend> m_transcription;
    const std::shared_ptr<EnhancementBackend> m_enhancement;
    const std::shared_ptr<TitleBackend> m_title;
    const Now m_now;
    const NoteTemplate m_template;
    const QStringList m_attendees;
    const Options m_options;

    CallState m_state;
    // The transcript and the rough notes, shared with a stop under way.
    const std::shared_ptr<Live> m_live;
    std::optional<QUuid> m_currentCallID;
    std::optional<Call> m_startedCall;
    std::shared_ptr<Consumer> m_consumer;
    // The identifier of the call's note, the same from the first stored rough notes to the stop.
    QUuid m_noteID;
    const std::shared_ptr<RecordingWriter> m_writer;
    // Set while the call row is being written at the start.
    bool m_starting = false;
    // The pause in typing, and the longest wait while typing goes on.
    QTimer m_notesTimer;
    QTimer m_notesMaxTimer;
    // The call as the stop ended it.
    std::optional<Call> m_endedCall;
    std::shared_ptr<Save> m_saving;
    std::optional<Unsaved> m_unsaved;
    bool m_callStored = false;
};

} // namespace nolari
