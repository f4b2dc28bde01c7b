#pragma once

#include "core/Persistence/CallStore.h"
#include "core/Persistence/DbQueue.h"
#include "core/Persistence/NolariDatabase.h"
#include "core/Persistence/SearchIndex.h"
#include "core/Persistence/SyncPayload.h"
#include "core/Text/Timestamp.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nolari {

// One call row as the sync sees it: identifier, update time and deleted flag.
struct CallSyncState {
    QUuid id;
    QDateTime updatedAt;
    bool deleted = false;

    bool operator==(const CallSyncState&) const = default;
};

// The library store over the SQLite database: the CallStore operations plus the export and
// import used by the sync (CallRepositorySync.cpp). It keeps no state besides the connection;
// every read goes to the database. Safe to call from any thread: operations run one at a time on
// the caller's thread.
class CallRepository final : public CallStore {
public:
    // Opens the database file at `path` (created when missing; its folder must exist) and brings
    // it up to date. Throws the database's error.
    static std::unique_ptr<CallRepository> onDisk(const QString& path, DateClock clock = nowUtc);
    // A private database in memory with the same schema.
    static std::unique_ptr<CallRepository> inMemory(DateClock clock = nowUtc);
    // Takes an opened connection and applies the migrations on it.
    explicit CallRepository(std::unique_ptr<DbQueue> dbQueue, DateClock clock = nowUtc);
    ~CallRepository() override;

    // How far the search index is (see SearchIndex::fill); searches scan until it is complete.
    SearchIndex::FillProgress searchIndexProgress();
    // Indexes the next `batchRows` rows that the search index does not hold yet, in one write
    // transaction, and returns the progress after it.
    SearchIndex::FillProgress fillSearchIndex(qint64 batchRows = 20000);
    // Fills the search index batch by batch until it is complete, logging its progress by tenths.
    // After each batch `onBatch` (when given) is told the progress and may answer false to stop.
    // True when the index is complete; a failure (a full disk) is logged and gives false: the
    // library goes on with scans, and the next start carries on from where this one stopped.
    bool fillSearchIndexToEnd(qint64 batchRows = 20000,
                              const std::function<bool(const SearchIndex::FillProgress&)>& onBatch = {});

    // The serial connection every operation runs through.
    DbQueue& dbQueue() { return *m_dbQueue; }

    // A repository over a connection of its own to the same database file, with the same clock,
    // for writes that must not wait behind this connection's work (nor make it wait); nothing
    // for a database held in memory. Throws the database's error.
    std::unique_ptr<CallRepository> openAnotherConnection() const;

    void createCall(const Call& call) override;
    // createCall, and in the same transaction the mark that this device records the call, which
    // finalize and deleteCall clear. While marked and without an end the call is this device's
    // alone: callsForSync leaves it out (so a sync run neither sends it nor writes a pulled copy
    // over it) and only this library's closeUnendedCalls closes it.
    void beginRecording(const Call& call) override;
    void upsertNote(const Note& note) override;
    void appendSegment(const TranscriptSegment& segment) override;
    void finalize(const Call& call, const Note& note, const QList<TranscriptSegment>& segments) override;
    std::optional<LoadedCall> loadCall(const QUuid& id) override;
    QList<Call> allCalls() override;
    void renameCall(const QUuid& id, const QString& title) override;
    void deleteCall(const QUuid& id) override;
    void setEnhancedNote(const QUuid& callID, const QString& text) override;
    QList<Call> searchCalls(const QString& query) override;
    // The same search on any connection to a library database, inside the caller's read
    // transaction (CallSearch runs it on a connection of its own).
    // With a first page asked for, its calls are delivered ahead of the whole answer where that
    // is expected to take long (SearchIndex::FirstPage).
    static QList<Call> searchCalls(Db& db, const QString& query,
                                   const SearchIndex::FirstPage& firstPage = SearchIndex::FirstPage());

    // setEnhancedNote, but only while the call is live: in the same transaction the call's row
    // must exist and not be deleted, otherwise nothing is written and the result is false. Notes
    // never land on a deleted call (whose content sync must not carry again).
    bool setEnhancedNoteIfLive(const QUuid& callID, const QString& text);

    // What setEnhancedNoteIfUnchanged did.
    enum class NoteWriteResult {
        written, // the text was stored
        changed, // the shown notes text is no longer the stored one: nothing was written
        notLive, // the call is missing or deleted: nothing was written
    };
    // setEnhancedNoteIfLive, but only while the notes text a reader sees is still `expected`: the
    // enhanced notes when present (even empty), else the rough notes, else the empty text. Read
    // and write happen in one transaction, so an edit that arrived meanwhile (a sync) is never
    // overwritten from a stale copy.
    NoteWriteResult setEnhancedNoteIfUnchanged(const QUuid& callID, const QString& expected,
                                               const QString& text);

    Folder createFolder(const QString& name) override;
    QList<Folder> folders() override;
    void renameFolder(const QUuid& id, const QString& name) override;
    void deleteFolder(const QUuid& id) override;
    void setCallFolder(const QUuid& callID, const std::optional<QUuid>& folderID) override;
    QList<Call> calls(const std::optional<QUuid>& inFolder) override;
    std::optional<QUuid> folderID(const QUuid& ofCall) override;

    void setAttendees(const QUuid& callID, const QStringList& names) override;
    QStringList attendees(const QUuid& ofCall) override;
    QList<PersonCount> people() override;
    QList<Call> calls(const QString& forPerson) override;

    NoteTemplate createTemplate(const QString& name, const QString& addendum) override;
    QList<NoteTemplate> customTemplates() override;
    void updateTemplate(const QString& id, const QString& name, const QString& addendum) override;
    void deleteTemplate(const QString& id) override;

    // Crash recovery, at start-up. Closes the live calls left without an end that this device
    // was recording (beginRecording) when it stopped unexpectedly: the end becomes the start of
    // the call's last stored segment, or its own start when it has none. A call without an end
    // that this device did not record (synchronised from a device that sends a call while
    // recording it, or left by a version that kept no mark) may still be recorded elsewhere: it
    // is closed the same way only once it started more than unmarkedCloseAfterMs ago, when no
    // recording can still be running. Gives the calls closed.
    QList<QUuid> closeUnendedCalls();
    static constexpr qint64 unmarkedCloseAfterMs = 24LL * 60 * 60 * 1000;
    // What restoreRecovered did.
    enum class RecoveryOutcome {
        added,     // the call was stored whole from the file
        completed, // the library held the call without some of what the file holds: that was added
        unchanged, // the library holds all of it already, or a later deletion: nothing was written
    };
    // Stores a call kept in a recovery file (the call as it was when its save failed at the stop)
    // in one write, without undoing anything done to the call since. A call without a row, or
    // deleted before the file's end (while it was recorded), is stored whole from the file, live.
    // A call deleted later stays deleted. Otherwise only what the library lacks is added: the end
    // when it has none, the note when it has none, the rough notes when its note holds no notes
    // written from them yet (only the recording writes rough notes, so the file's are the last),
    // and the segments it does not hold; the title, notes written since and the folder stay.
    // The call is touched only when something was written, so a file read again writes nothing.
    RecoveryOutcome restoreRecovered(const SyncPayload& payload);

    // Every call row, tombstones included, in no particular order, except the calls this device
    // is recording (beginRecording): those go into the sync once saved. A row whose identifier,
    // update time or flag cannot be read fails the whole list ("call.id", "call.updatedAt",
    // "call.deleted").
    QList<CallSyncState> callsForSync();
    // The call with its note and segments, tombstones included; nothing when no row has the id.
    std::optional<SyncPayload> syncPayload(const QUuid& callID);
    // Writes a pulled call with the given update time and flag: the row is replaced (its folder
    // kept), its note and segments become exactly those of the payload (none when deleted), all
    // under the payload call's identifier. Attendees stay; the update time is not touched.
    void applyFromSync(const SyncPayload& payload, const QDateTime& updatedAt, bool deleted);
    // The same, but only while the call row is still as a sync run saw it when it began: with the
    // update time and flag of `seenAtStart`, or missing when that is nothing. The check and the
    // write are one transaction. A row changed since (edited, deleted, created meanwhile) is left
    // alone and false is returned; the next run decides again.
    bool applyFromSync(const SyncPayload& payload, const QDateTime& updatedAt, bool deleted,
                       const std::optional<CallSyncState>& seenAtStart);
    // One pulled call for the batch form below.
    struct PulledCall {
        SyncPayload payload;
        QDateTime updatedAt;
        bool deleted = false;
        std::optional<CallSyncState> seenAtStart;
    };
    // The rows a pulled call adds when its call is new here, made ahead of the write (on any
    // thread) by newCallRows() from the call as it is then.
    struct NewCallRows;
    // Throws std::invalid_argument for a value that cannot be stored (a date outside the years 1
    // to 9999).
    static std::shared_ptr<const NewCallRows> newCallRows(const PulledCall& pulled);
    // Writes several pulled calls in one transaction, in order, each exactly as the guarded
    // applyFromSync above writes it alone: a call whose row changed since the run began is left
    // alone, and a call whose write fails is rolled back alone while the others are written. Per
    // call: true when written, false when left alone, nothing when its write failed. A failure
    // of the transaction itself (a full disk at the commit) writes none of them and is raised.
    // `preparedRows`, when given, holds for each call the rows newCallRows() made for it (or
    // nothing): they are copied in instead of being built while the connection is held.
    std::vector<std::optional<bool>>
    applyFromSync(const std::vector<PulledCall>& calls,
                  const std::vector<std::shared_ptr<const NewCallRows>>& preparedRows = {});

private:
    static void touch(Db& db, const QString& callID, const QDateTime& now);
    static std::optional<std::vector<std::optional<bool>>>
    applyNewCallsTogether(Db& db, const std::vector<PulledCall>& calls,
                          const std::vector<std::shared_ptr<const NewCallRows>>& preparedRows);
    static bool applyIfUnchanged(Db& db, const SyncPayload& payload, const QDateTime& updatedAt, bool deleted,
                                 const std::optional<CallSyncState>& seenAtStart);
    static void writeEnhancedNote(Db& db, const QString& callID, const QString& text, const QDateTime& now);
    static std::optional<LoadedCall> load(Db& db, const QUuid& id, bool includeTombstone);
    static void apply(Db& db, const SyncPayload& payload, const QDateTime& updatedAt, bool deleted);

    std::unique_ptr<DbQueue> m_dbQueue;
    DateClock m_clock;
};

} // namespace nolari
