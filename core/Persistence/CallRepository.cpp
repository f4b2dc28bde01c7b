/*
 * Stores the library in SQLite. Each public operation runs its SQL inside one read or write
 * closure on the serial DbQueue, so a method's checks and writes share one transaction. A deleted
 * call stays as a tombstone row (deleted = 1), while its note, segments, attendees and recording
 * mark are removed. The list queries here filter on deleted = 0. The recording_here table marks
 * calls this device is recording: beginRecording sets the mark, and finalize, deleteCall,
 * closeUnendedCalls and restoreRecovered clear it. The constructor applies the required migrations
 * first and then tries the optional search index.
 */
#include "core/Persistence/CallRepository.h"

#include "core/Persistence/CallRepositoryRows.h"
#include "core/Persistence/RowRecord.h"
#include "core/Persistence/SearchIndex.h"
#include "core/Text/Error.h"
#include "core/Text/Log.h"
#include "core/Text/Text.h"
#include "core/Text/Uuid.h"

#include <QElapsedTimer>
#include <algorithm>
#include <string_view>
#include <tuple>

namespace nolari {

using namespace repository_rows;

namespace {

// Runs the SQL and turns each row into a Call with readCall, keeping the SQL's order; no rows
// gives an empty list. SearchIndex::findCalls takes it as its way to read calls.
QList<Call> fetchCalls(Db& db, std::string_view sql, const SqlArguments& arguments) {
    QList<Call> calls;
    db.forEachRow(sql, arguments, [&](const SqlRow& row) { calls.append(readCall(row)); });
    return calls;
}

// Ties in start time are ordered by insertion, newest first, so lists never reshuffle.
constexpr char allCallsSql[] = "SELECT * FROM call WHERE deleted = 0 ORDER BY startedAt DESC, rowid DESC";

// Each name counts once per live call, even when it is listed twice on that call (DISTINCT), and
// the join drops a tombstone's attendees. Most calls come first, ties by name: for example, a name
// on three calls, one of them deleted, counts 2.
constexpr char peopleSql[] = R"(SELECT ca.name AS name, COUNT(DISTINCT ca.callID) AS c
FROM call_attendee ca
JOIN call ON call.id = ca.callID AND call.deleted = 0
GROUP BY ca.name
ORDER BY c DESC, name ASC)";

// The IN subquery, rather than a join, returns a call once even when the name is listed on it
// twice; the order is as in allCallsSql.
constexpr char callsForPersonSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND call.id IN (SELECT callID FROM call_attendee WHERE name = ?)
ORDER BY call.startedAt DESC, call.rowid DESC)";

// Whether the call's row exists and is not a tombstone.
bool isLive(Db& db, const QString& callID) {
    return !db.fetchTexts("SELECT 1 FROM call WHERE id = ? AND deleted = 0", {callID}).empty();
}

} // namespace

std::unique_ptr<CallRepository> CallRepository::onDisk(const QString& path, DateClock clock) {
    return std::make_unique<CallRepository>(DbQueue::open(path), std::move(clock));
}

std::unique_ptr<CallRepository> CallRepository::openAnotherConnection() const {
    // An in-memory database has no file name, and a second connection could not reach it, so
    // nothing is returned.
    const QString file = m_dbQueue->fileName();
    if (file.isEmpty())
        return nullptr;
    return onDisk(file, m_clock);
}

std::unique_ptr<CallRepository> CallRepository::inMemory(DateClock clock) {
    return std::make_unique<CallRepository>(DbQueue::openInMemory(), std::move(clock));
}

CallRepository::CallRepository(std::unique_ptr<DbQueue> dbQueue, DateClock clock)
    : m_dbQueue(std::move(dbQueue)), m_clock(std::move(clock)) {
    // The first migrate stops at the last required migration and lets its error escape, so the
    // repository is never built over a library missing its tables; the second migrate applies what
    // remains.
    const Migrator migrator = NolariDatabase::migrator(m_clock);
    // The library's own tables are required; the search index only speeds search up, so a
    // library whose index cannot be created now (a full disk) opens all the same, searches by
    // scanning, and tries again at the next opening.
    migrator.migrate(*m_dbQueue, NolariDatabase::lastRequiredMigration());
    try {
        migrator.migrate(*m_dbQueue);
    } catch (...) {
        logLine(QStringLiteral("[Nolari] CallRepository: search index not created, searches scan the whole "
                               "library: ") +
                currentErrorText());
    }
    // The before-commit hook that keeps the index current is installed only when the count of
    // applied migrations equals the count the migrator knows, whether the optional step succeeded
    // now or at an earlier opening.
    if (Migrator::appliedIdentifiers(*m_dbQueue).size() == migrator.identifiers().size())
        m_dbQueue->setBeforeCommit(SearchIndex::catchUp);
}

SearchIndex::FillProgress CallRepository::searchIndexProgress() {
    return m_dbQueue->read([](Db& db) { return SearchIndex::progress(db); });
}

bool CallRepository::fillSearchIndexToEnd(
    qint64 batchRows, const std::function<bool(const SearchIndex::FillProgress&)>& onBatch) {
    try {
        SearchIndex::FillProgress now = searchIndexProgress();
        // Without an index there is nothing to fill, so the result is false and nothing is logged.
        if (!now.exists)
            return false;
        if (now.complete())
            return true;
        QElapsedTimer timer;
        timer.start();
        const auto [calls, notes, segments] = m_dbQueue->read([](Db& db) {
            // count(*) always yields one row, so front() is present; these texts serve only the
            // log line below.
            const auto count = [&](const char* sql) {
                return db.fetchTexts(sql).front().value_or(QString());
            };
            return std::tuple{count("SELECT count(*) FROM call"), count("SELECT count(*) FROM note"),
                              count("SELECT count(*) FROM segment")};
        });
        logLine(QStringLiteral("[Nolari] CallRepository: building the search index of %1 calls, %2 notes and "
                               "%3 transcript segments")
                    .arg(calls, notes, segments));
        // This is the tenths already done: for example, 2500 of 10000 gives 2, so the first line
        // logged is 30 %. A total of 0 starts at 0.
        qint64 reportedTenths = now.total > 0 ? now.done * 10 / now.total : 0;
        while (!now.complete()) {
            now = fillSearchIndex(batchRows);
            // After a batch, a total of 0 counts as all done (10). A tenth is logged only when it
            // grows and stays below 10, so 100 % never shows; the "built" line stands for it.
            const qint64 tenths = now.total > 0 ? now.done * 10 / now.total : 10;
            if (tenths > reportedTenths && tenths < 10) {
                reportedTenths = tenths;
                logLine(QStringLiteral("[Nolari] CallRepository: search index %1 %").arg(tenths * 10));
            }
            // A false from onBatch stops the fill only while rows remain; on the last batch the
            // loop ends and true is returned.
            if (onBatch && !onBatch(now) && !now.complete())
                return false;
        }
        logLine(QStringLiteral("[Nolari] CallRepository: search index built in %1 s")
                    .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
        return true;
    } catch (...) {
        logLine(QStringLiteral("[Nolari] CallRepository: search index not built, searches scan the whole "
                               "library until the next start: ") +
                currentErrorText());
        return false;
    }
}

SearchIndex::FillProgress CallRepository::fillSearchIndex(qint64 batchRows) {
    // Progress is checked again inside the write transaction, so a missing or complete index
    // returns its progress without SearchIndex::fill running.
    return m_dbQueue->write([&](Db& db) {
        const SearchIndex::FillProgress now = SearchIndex::progress(db);
        if (!now.exists || now.complete())
            return now;
        return SearchIndex::fill(db, batchRows);
    });
}

CallRepository::~CallRepository() = default;

void CallRepository::touch(Db& db, const QString& callID, const QDateTime& now) {
    // Stamps updatedAt, the time the sync compares; a missing id updates nothing.
    db.execute("UPDATE call SET updatedAt = ? WHERE id = ?", {now, callID});
}

// Calls, notes and segments

void CallRepository::createCall(const Call& call) {
    m_dbQueue->write([&](Db& db) {
        insertRow(db, CallRow{uuidText(call.id), call.title, call.startedAt, call.endedAt, std::nullopt,
                              m_clock(), false});
    });
}

void CallRepository::beginRecording(const Call& call) {
    m_dbQueue->write([&](Db& db) {
        const QString callID = uuidText(call.id);
        insertRow(db,
                  CallRow{callID, call.title, call.startedAt, call.endedAt, std::nullopt, m_clock(), false});
        // The call row and its recording mark go in one write, so the call is never stored here
        // unmarked while this device records it.
        db.execute("INSERT INTO recording_here (callID) VALUES (?)", {callID});
    });
}

void CallRepository::upsertNote(const Note& note) {
    m_dbQueue->write([&](Db& db) {
        const QString callID = uuidText(note.callID);
        // The call is touched in the same transaction, so its update time follows the note's
        // change.
        saveRow(db, noteRow(note, callID));
        touch(db, callID, m_clock());
    });
}

void CallRepository::appendSegment(const TranscriptSegment& segment) {
    // Unlike upsertNote, this leaves the call's update time as it is; finalize sets it when the
    // recording ends.
    m_dbQueue->write([&](Db& db) { saveRow(db, segmentRow(segment, uuidText(segment.callID))); });
}

void CallRepository::finalize(const Call& call, const Note& note, const QList<TranscriptSegment>& segments) {
    m_dbQueue->write([&](Db& db) {
        // A call deleted while it was recorded comes back with everything recorded.
        db.execute("UPDATE call SET title = ?, startedAt = ?, endedAt = ?, updatedAt = ?, deleted = 0 "
                   "WHERE id = ?",
                   {call.title, call.startedAt, call.endedAt, m_clock(), uuidText(call.id)});
        // The note and each segment are keyed by the call ID they carry, not by call.id.
        // deleteCall removed them, so after a deletion they return only from these arguments.
        saveRow(db, noteRow(note, uuidText(note.callID)));
        for (const auto& segment : segments)
            saveRow(db, segmentRow(segment, uuidText(segment.callID)));
        // The mark goes last, in the same transaction, so the call reaches the sync only with
        // everything above stored.
        db.execute("DELETE FROM recording_here WHERE callID = ?", {uuidText(call.id)});
    });
}

std::optional<LoadedCall> CallRepository::load(Db& db, const QUuid& id, bool includeTombstone) {
    const QString callID = uuidText(id);
    std::optional<LoadedCall> loaded;
    db.forEachRow("SELECT * FROM call WHERE id = ?", {callID}, [&](const SqlRow& row) {
        const RowReader call(row, "call");
        Call found{id, call.text("title"), call.date("startedAt"), call.optionalDate("endedAt")};
        if (includeTombstone || !call.flag("deleted"))
            loaded = LoadedCall{std::move(found), std::nullopt, {}};
    });
    // With no row, or a tombstone that is not wanted, the note and segments are not read.
    if (!loaded)
        return std::nullopt;
    // Should several note rows match, the last one read is kept.
    db.forEachRow("SELECT * FROM note WHERE callID = ?", {callID},
                  [&](const SqlRow& row) { loaded->note = readNote(row, id); });
    // Segments come in time order; equal starts keep insertion order through rowid.
    db.forEachRow("SELECT * FROM segment WHERE callID = ? ORDER BY startMs, rowid", {callID},
                  [&](const SqlRow& row) { loaded->segments.append(readSegment(row, id)); });
    return loaded;
}

std::optional<LoadedCall> CallRepository::loadCall(const QUuid& id) {
    return m_dbQueue->read([&](Db& db) { return load(db, id, false); });
}

QList<Call> CallRepository::allCalls() {
    return m_dbQueue->read([](Db& db) { return fetchCalls(db, allCallsSql, {}); });
}

void CallRepository::renameCall(const QUuid& id, const QString& title) {
    m_dbQueue->write([&](Db& db) {
        db.execute("UPDATE call SET title = ?, updatedAt = ? WHERE id = ?", {title, m_clock(), uuidText(id)});
    });
}

void CallRepository::deleteCall(const QUuid& id) {
    m_dbQueue->write([&](Db& db) {
        const QString callID = uuidText(id);
        // The row stays as a tombstone with a new update time, so the sync can carry the deletion.
        // Content, attendees and the recording mark go in the same transaction, while the title
        // and folder stay on the row.
        db.execute("UPDATE call SET deleted = 1, updatedAt = ? WHERE id = ?", {m_clock(), callID});
        db.execute("DELETE FROM note WHERE callID = ?", {callID});
        db.execute("DELETE FROM segment WHERE callID = ?", {callID});
        db.execute("DELETE FROM call_attendee WHERE callID = ?", {callID});
        db.execute("DELETE FROM recording_here WHERE callID = ?", {callID});
    });
}

void CallRepository::writeEnhancedNote(Db& db, const QString& callID, const QString& text,
                                       const QDateTime& now) {
    // The note is read whole so that updateRow writes its id and rough notes back unchanged and
    // replaces only the enhanced text.
    std::optional<NoteRow> existing;
    db.forEachRow("SELECT * FROM note WHERE callID = ?", {callID}, [&](const SqlRow& row) {
        const RowReader note(row, "note");
        existing = NoteRow{note.text("id"), note.text("callID"), note.text("rawBullets"),
                           note.optionalText("enhanced")};
    });
    if (existing) {
        existing->enhanced = text;
        updateRow(db, *existing);
    } else {
        // A call without a note gets one with a new id and empty rough notes.
        insertRow(db, NoteRow{uuidText(newUuid()), callID, QString(), text});
    }
    touch(db, callID, now);
}

void CallRepository::setEnhancedNote(const QUuid& callID, const QString& text) {
    m_dbQueue->write([&](Db& db) { writeEnhancedNote(db, uuidText(callID), text, m_clock()); });
}

bool CallRepository::setEnhancedNoteIfLive(const QUuid& callID, const QString& text) {
    return m_dbQueue->write([&](Db& db) {
        const QString call = uuidText(callID);
        if (!isLive(db, call))
            return false;
        writeEnhancedNote(db, call, text, m_clock());
        return true;
    });
}

CallRepository::NoteWriteResult CallRepository::setEnhancedNoteIfUnchanged(const QUuid& callID,
                                                                           const QString& expected,
                                                                           const QString& text) {
    return m_dbQueue->write([&](Db& db) {
        const QString call = uuidText(callID);
        if (!isLive(db, call))
            return NoteWriteResult::notLive;
        // This stays empty when the call has no note, so then only an empty expected text leads to
        // a write.
        QString shown;
        db.forEachRow("SELECT rawBullets, enhanced FROM note WHERE callID = ?", {call},
                      [&](const SqlRow& row) {
                          const RowReader note(row, "note");
                          // The enhanced text wins even when empty; only NULL falls back to the
                          // rough notes. For example, with enhanced NULL and rawBullets "- a",
                          // expected "- a" writes and anything else gives changed.
                          shown = note.optionalText("enhanced").value_or(note.text("rawBullets"));
                      });
        if (shown != expected)
            return NoteWriteResult::changed;
        writeEnhancedNote(db, call, text, m_clock());
        return NoteWriteResult::written;
    });
}

QList<Call> CallRepository::searchCalls(const QString& query) {
    return m_dbQueue->read([&](Db& db) { return searchCalls(db, query); });
}

QList<Call> CallRepository::searchCalls(Db& db, const QString& query,
                                        const SearchIndex::FirstPage& firstPage) {
    // An empty or whitespace-only query lists all live calls as allCalls does, and firstPage goes
    // unused; otherwise the trimmed text goes to SearchIndex::findCalls.
    const QString trimmed = text::trimWhitespaceAndNewlines(query);
    if (trimmed.isEmpty())
        return fetchCalls(db, allCallsSql, {});
    return SearchIndex::findCalls(db, trimmed, fetchCalls, SearchIndex::Tuning(), firstPage);
}

// Folders

Folder CallRepository::createFolder(const QString& name) {
    // The id is made before the write so the stored folder and the returned folder share it.
    const QUuid id = newUuid();
    m_dbQueue->write([&](Db& db) { insertRow(db, FolderRow{uuidText(id), name, m_clock()}); });
    return Folder{id, name};
}

QList<Folder> CallRepository::folders() {
    return m_dbQueue->read([](Db& db) {
        QList<Folder> folders;
        // Folders are ordered by stored name, ties in insertion order.
        db.forEachRow("SELECT * FROM folder ORDER BY name, rowid", {},
                      [&](const SqlRow& row) { folders.append(readFolder(row)); });
        return folders;
    });
}

void CallRepository::renameFolder(const QUuid& id, const QString& name) {
    m_dbQueue->write([&](Db& db) {
        db.execute("UPDATE folder SET name = ? WHERE id = ?", {name, uuidText(id)});
    });
}

void CallRepository::deleteFolder(const QUuid& id) {
    // Only the folder row is deleted here; this method does not update calls whose folderID named
    // it.
    m_dbQueue->write([&](Db& db) { db.execute("DELETE FROM folder WHERE id = ?", {uuidText(id)}); });
}

void CallRepository::setCallFolder(const QUuid& callID, const std::optional<QUuid>& folderID) {
    // No folder becomes a NULL argument, which takes the call out of any folder; the call is
    // touched either way.
    const std::optional<QString> folder = folderID ? std::optional(uuidText(*folderID)) : std::nullopt;
    m_dbQueue->write([&](Db& db) {
        db.execute("UPDATE call SET folderID = ?, updatedAt = ? WHERE id = ?",
                   {folder, m_clock(), uuidText(callID)});
    });
}

QList<Call> CallRepository::calls(const std::optional<QUuid>& inFolder) {
    return m_dbQueue->read([&](Db& db) {
        // nullopt lists the live calls that are in no folder, not every call.
        if (!inFolder)
            return fetchCalls(db,
                              "SELECT * FROM call WHERE folderID IS NULL AND deleted = 0 "
                              "ORDER BY startedAt DESC, rowid DESC",
                              {});
        return fetchCalls(db,
                          "SELECT * FROM call WHERE folderID = ? AND deleted = 0 "
                          "ORDER BY startedAt DESC, rowid DESC",
                          {uuidText(*inFolder)});
    });
}

std::optional<QUuid> CallRepository::folderID(const QUuid& ofCall) {
    const auto texts = m_dbQueue->read(
        [&](Db& db) { return db.fetchTexts("SELECT folderID FROM call WHERE id = ?", {uuidText(ofCall)}); });
    // No row and a NULL folderID both give nothing.
    if (texts.empty() || !texts.front())
        return std::nullopt;
    const auto id = parseUuid(*texts.front());
    // A stored value that is not a UUID goes to corrupt, with the column name and the text.
    if (!id)
        corrupt(QStringLiteral("call.folderID: ") + *texts.front());
    return id;
}

// Attendees and people

void CallRepository::setAttendees(const QUuid& callID, const QStringList& names) {
    m_dbQueue->write([&](Db& db) {
        const QString call = uuidText(callID);
        // The whole list is replaced: old rows are deleted, each name gets a new row (duplicates
        // kept), an empty list clears them, and the call is touched.
        db.execute("DELETE FROM call_attendee WHERE callID = ?", {call});
        for (const auto& name : names)
            insertRow(db, AttendeeRow{uuidText(newUuid()), call, name});
        touch(db, call, m_clock());
    });
}

QStringList CallRepository::attendees(const QUuid& ofCall) {
    return m_dbQueue->read([&](Db& db) {
        QStringList names;
        db.forEachRow("SELECT name FROM call_attendee WHERE callID = ? ORDER BY name", {uuidText(ofCall)},
                      [&](const SqlRow& row) { names.append(RowReader(row, "call_attendee").text("name")); });
        return names;
    });
}

QList<PersonCount> CallRepository::people() {
    return m_dbQueue->read([](Db& db) {
        QList<PersonCount> people;
        db.forEachRow(peopleSql, {}, [&](const SqlRow& row) {
            const RowReader person(row, "call_attendee");
            QString name = person.text("name");
            people.append(PersonCount{name, person.integer("c")});
        });
        return people;
    });
}

QList<Call> CallRepository::calls(const QString& forPerson) {
    return m_dbQueue->read([&](Db& db) { return fetchCalls(db, callsForPersonSql, {forPerson}); });
}

// Custom templates

NoteTemplate CallRepository::createTemplate(const QString& name, const QString& addendum) {
    // A user template's id is the UUID text made here, and isBuiltIn is false.
    const QString id = uuidText(newUuid());
    m_dbQueue->write([&](Db& db) { insertRow(db, NoteTemplateRow{id, name, addendum, m_clock()}); });
    return NoteTemplate{id, name, addendum, false};
}

QList<NoteTemplate> CallRepository::customTemplates() {
    return m_dbQueue->read([](Db& db) {
        QList<NoteTemplate> templates;
        // Templates come oldest first, ties in insertion order.
        db.forEachRow("SELECT * FROM note_template ORDER BY createdAt, rowid", {},
                      [&](const SqlRow& row) { templates.append(readTemplate(row)); });
        return templates;
    });
}

void CallRepository::updateTemplate(const QString& id, const QString& name, const QString& addendum) {
    m_dbQueue->write([&](Db& db) {
        db.execute("UPDATE note_template SET name = ?, addendum = ? WHERE id = ?", {name, addendum, id});
    });
}

void CallRepository::deleteTemplate(const QString& id) {
    m_dbQueue->write([&](Db& db) { db.execute("DELETE FROM note_template WHERE id = ?", {id}); });
}

// Crash recovery

QList<QUuid> CallRepository::closeUnendedCalls() {
    return m_dbQueue->write([&](Db& db) {
        struct Unended {
            QUuid id;
            QDateTime startedAt;
        };
        const QDateTime now = m_clock();
        QList<Unended> unended;
        // The third column is 1 when this device holds the call's recording mark.
        db.forEachRow("SELECT id, startedAt, id IN (SELECT callID FROM recording_here) FROM call "
                      "WHERE endedAt IS NULL AND deleted = 0",
                      {}, [&](const SqlRow& row) {
                          const RowReader call(row, "call");
                          QUuid id = call.uuid("id");
                          const QDateTime startedAt = call.date("startedAt");
                          // Marked calls close at any age; unmarked ones close only after
                          // unmarkedCloseAfterMs (24 h). A call started 25 h ago closes; one
                          // started 2 h ago stays open.
                          if (row.integer(2) != 0 || startedAt.msecsTo(now) > unmarkedCloseAfterMs)
                              unended.append(Unended{id, startedAt});
                      });
        QList<QUuid> closed;
        // The matches are collected first and written afterwards, so no UPDATE runs while the
        // SELECT is still stepping through rows.
        for (const Unended& call : unended) {
            const QString id = uuidText(call.id);
            const auto last = db.fetchTexts("SELECT MAX(startMs) FROM segment WHERE callID = ?", {id});
            // MAX over no segments gives one NULL row, read as 0, and a negative start is raised
            // to 0. For example, a start at 10:00 with a last segment at 90000 ms ends at
            // 10:01:30.
            const qint64 lastMs =
                last.empty() || !last.front() ? 0 : std::max<qint64>(0, last.front()->toLongLong());
            db.execute("UPDATE call SET endedAt = ?, updatedAt = ? WHERE id = ?",
                       {call.startedAt.addMSecs(lastMs), now, id});
            closed.append(call.id);
        }
        // Marks of calls that have an end or were deleted meanwhile are left over: dropped.
        db.execute("DELETE FROM recording_here WHERE callID NOT IN "
                   "(SELECT id FROM call WHERE endedAt IS NULL AND deleted = 0)");
        return closed;
    });
}

CallRepository::RecoveryOutcome CallRepository::restoreRecovered(const SyncPayload& payload) {
    return m_dbQueue->write([&](Db& db) {
        const Call& call = payload.call;
        const QString callID = uuidText(call.id);
        const QDateTime now = m_clock();
        // The file is written after the stop: this device records the call no longer.
        db.execute("DELETE FROM recording_here WHERE callID = ?", {callID});
        bool deleted = false;
        QDateTime updatedAt;
        bool hasRow = false;
        db.forEachRow("SELECT updatedAt, deleted FROM call WHERE id = ?", {callID}, [&](const SqlRow& row) {
            const RowReader stored(row, "call");
            hasRow = true;
            updatedAt = stored.date("updatedAt");
            deleted = stored.flag("deleted");
        });
        // Deleted while it was recorded: the stop brings such a call back, and so does its file.
        if (!hasRow || (deleted && call.endedAt && updatedAt <= *call.endedAt)) {
            // The call is stored whole from the file, live, and stamped now. With a file end of
            // 10:30, a tombstone last updated at 10:15 is added back, while one updated at 11:00
            // stays deleted below.
            apply(db, payload, now, false);
            return RecoveryOutcome::added;
        }
        // A tombstone updated after the file's end, or with no end in the file, was deleted later.
        if (deleted)
            return RecoveryOutcome::unchanged;

        bool wrote = false;
        if (call.endedAt) {
            // The end is set only where none is stored; changes() tells whether the row was really
            // updated.
            db.execute("UPDATE call SET endedAt = ? WHERE id = ? AND endedAt IS NULL",
                       {*call.endedAt, callID});
            wrote = db.changes() > 0;
        }
        if (payload.note) {
            std::optional<NoteRow> existing;
            db.forEachRow("SELECT * FROM note WHERE callID = ?", {callID}, [&](const SqlRow& row) {
                const RowReader note(row, "note");
                existing = NoteRow{note.text("id"), note.text("callID"), note.text("rawBullets"),
                                   note.optionalText("enhanced")};
            });
            if (!existing) {
                NoteRow row = noteRow(*payload.note, callID);
                // Its identifier cannot be another call's.
                if (!db.fetchTexts("SELECT 1 FROM note WHERE id = ?", {row.id}).empty())
                    row.id = uuidText(newUuid());
                insertRow(db, row);
                wrote = true;
            } else if (!existing->enhanced && existing->rawBullets != payload.note->rawBullets) {
                existing->rawBullets = payload.note->rawBullets;
                updateRow(db, *existing);
                wrote = true;
            }
        }
        for (const TranscriptSegment& segment : payload.segments) {
            const SegmentRow row = segmentRow(segment, callID);
            // Segments are matched by id alone, so one already stored, under any call, is skipped.
            if (!db.fetchTexts("SELECT 1 FROM segment WHERE id = ?", {row.id}).empty())
                continue;
            insertRow(db, row);
            wrote = true;
        }
        // With nothing written the update time stays, so a second read of the same file gives
        // unchanged.
        if (!wrote)
            return RecoveryOutcome::unchanged;
        touch(db, callID, now);
        return RecoveryOutcome::completed;
    });
}

} // namespace nolari
