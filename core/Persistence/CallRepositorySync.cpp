// The sync's part of the call repository: the calls as the sync sees them, their export, and the
// pulled calls written in.
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/CallRepositoryRows.h"
#include "core/Persistence/RowBatch.h"
#include "core/Persistence/RowRecord.h"
#include "core/Text/Uuid.h"

#include <QSet>
#include <string>

namespace nolari {

using namespace repository_rows;

namespace {

// Every call row but those this device is recording (live, without an end, marked).
constexpr char callsForSyncSql[] = R"(SELECT id, updatedAt, deleted FROM call
WHERE deleted = 1 OR endedAt IS NOT NULL OR id NOT IN (SELECT callID FROM recording_here))";

} // namespace

// Sync export and import

QList<CallSyncState> CallRepository::callsForSync() {
    return m_dbQueue->read([](Db& db) {
        QList<CallSyncState> states;
        db.forEachRow(callsForSyncSql, {}, [&](const SqlRow& row) {
            const auto id = row.isNull(0) ? std::nullopt : parseUuid(row.utf8(0));
            if (!id)
                corrupt(QStringLiteral("call.id"));
            const auto updatedAt = row.isNull(1) ? std::nullopt : parseStoredDate(row.utf8(1));
            if (!updatedAt)
                corrupt(QStringLiteral("call.updatedAt"));
            if (!row.isInteger(2))
                corrupt(QStringLiteral("call.deleted"));
            states.append(CallSyncState{*id, *updatedAt, row.integer(2) != 0});
        });
        return states;
    });
}

std::optional<SyncPayload> CallRepository::syncPayload(const QUuid& callID) {
    auto loaded = m_dbQueue->read([&](Db& db) { return load(db, callID, true); });
    if (!loaded)
        return std::nullopt;
    return SyncPayload{std::move(loaded->call), std::move(loaded->note), std::move(loaded->segments)};
}

void CallRepository::applyFromSync(const SyncPayload& payload, const QDateTime& updatedAt, bool deleted) {
    m_dbQueue->write([&](Db& db) { apply(db, payload, updatedAt, deleted); });
}

bool CallRepository::applyFromSync(const SyncPayload& payload, const QDateTime& updatedAt, bool deleted,
                                   const std::optional<CallSyncState>& seenAtStart) {
    return m_dbQueue->write(
        [&](Db& db) { return applyIfUnchanged(db, payload, updatedAt, deleted, seenAtStart); });
}

std::vector<std::optional<bool>>
CallRepository::applyFromSync(const std::vector<PulledCall>& calls,
                              const std::vector<std::shared_ptr<const NewCallRows>>& preparedRows) {
    return m_dbQueue->write([&](Db& db) {
        if (auto outcomes = applyNewCallsTogether(db, calls, preparedRows))
            return std::move(*outcomes);
        std::vector<std::optional<bool>> outcomes;
        outcomes.reserve(calls.size());
        for (const PulledCall& pulled : calls) {
            db.executeScript("SAVEPOINT pulled_call");
            try {
                outcomes.push_back(applyIfUnchanged(db, pulled.payload, pulled.updatedAt, pulled.deleted,
                                                    pulled.seenAtStart));
            } catch (const std::exception&) {
                // This call alone goes back to what it was; when the database has ended the
                // whole transaction (a full disk, an I/O error), the calls before it are gone as
                // well and the failure is the batch's.
                if (!db.inTransaction() ||
                    !db.tryExecuteScript("ROLLBACK TO pulled_call; RELEASE pulled_call"))
                    throw;
                outcomes.push_back(std::nullopt);
                continue;
            }
            db.executeScript("RELEASE pulled_call");
        }
        return outcomes;
    });
}

namespace {

// The call row's update time and flag as the guard of a pulled call compares them; nothing when
// there is no row.
std::optional<CallSyncState> storedSyncState(Db& db, const QUuid& id, const QString& callID) {
    std::optional<CallSyncState> current;
    db.forEachRow("SELECT updatedAt, deleted FROM call WHERE id = ?", {callID}, [&](const SqlRow& row) {
        const auto storedAt = row.isNull(0) ? std::nullopt : parseStoredDate(row.utf8(0));
        if (!storedAt)
            corrupt(QStringLiteral("call.updatedAt"));
        if (!row.isInteger(1))
            corrupt(QStringLiteral("call.deleted"));
        current = CallSyncState{id, *storedAt, row.integer(1) != 0};
    });
    return current;
}

// INSERT INTO "<table>" (<columns>) SELECT c0, c1, … FROM nolari_rows(?) ORDER BY rowid: the rows
// of a RowBatch in their order, so they get the rowids one INSERT per row would give them.
template <RowRecord R> const std::string& insertBatchSql() {
    static const std::string sql = [] {
        const std::string& one = rowrecord_detail::insertSql<R>();
        std::string select;
        for (size_t i = 0; i < R::columns.size(); ++i)
            select += (i ? ", c" : "c") + std::to_string(i);
        return one.substr(0, one.find(" VALUES")) + " SELECT " + select +
               " FROM nolari_rows(?) ORDER BY rowid";
    }();
    return sql;
}

} // namespace

// The rows of a pulled call that is new here: its call row without folder and, unless it comes
// deleted, its note and segments, all under the payload call's identifier.
struct CallRepository::NewCallRows {
    RowBatch call{CallRow::columns.size()};
    RowBatch note{NoteRow::columns.size()};
    RowBatch segments{SegmentRow::columns.size()};
};

std::shared_ptr<const CallRepository::NewCallRows> CallRepository::newCallRows(const PulledCall& pulled) {
    auto rows = std::make_shared<NewCallRows>();
    const Call& call = pulled.payload.call;
    const QString callID = uuidText(call.id);
    rows->call.append(CallRow{callID, call.title, call.startedAt, call.endedAt, std::nullopt,
                              pulled.updatedAt, pulled.deleted}
                          .values());
    if (!pulled.deleted) {
        if (pulled.payload.note)
            rows->note.append(noteRow(*pulled.payload.note, callID).values());
        // The segments' values as segmentRow() gives them, built here without it: they are most
        // of the rows.
        static const QByteArray speakers[] = {rawValue(Speaker::me).toUtf8(),
                                              rawValue(Speaker::remote).toUtf8()};
        const QByteArray callIDBytes = callID.toUtf8();
        rows->segments.reserve(size_t(pulled.payload.segments.size()));
        for (const TranscriptSegment& segment : pulled.payload.segments) {
            rows->segments.appendText(uuidUtf8(segment.id));
            rows->segments.appendText(callIDBytes);
            rows->segments.appendText(speakers[segment.speaker == Speaker::me ? 0 : 1]);
            rows->segments.appendText(segment.text.toUtf8());
            rows->segments.appendInteger(segment.startMs);
            rows->segments.appendInteger(segment.isFinal ? 1 : 0);
        }
    }
    return rows;
}

namespace {

template <RowRecord R> void insertBatch(Db& db, const RowBatch& rows) {
    if (rows.rows() > 0)
        rows.run(db, insertBatchSql<R>());
}

} // namespace

// A batch of calls that are all new here is written table by table: every call row, then every
// note, then every segment, a few statements each instead of one per row. That gives exactly the
// rows (and rowids) the call-by-call path gives, as long as nothing there could end differently:
// no call is in the batch twice, and no call has a row, a note or a segment here yet, so the
// call-by-call path would delete nothing and every outcome hangs on the inserts alone. When all of
// them succeed the answers are the guards' ones; when any fails, everything this wrote is rolled
// back and nothing is given, and the caller writes the batch call by call to find which call
// failed.
std::optional<std::vector<std::optional<bool>>>
CallRepository::applyNewCallsTogether(Db& db, const std::vector<PulledCall>& calls,
                                      const std::vector<std::shared_ptr<const NewCallRows>>& preparedRows) {
    std::vector<std::optional<bool>> outcomes;
    outcomes.reserve(calls.size());
    RowBatch callRows(CallRow::columns.size());
    RowBatch noteRows(NoteRow::columns.size());
    RowBatch segmentRows(SegmentRow::columns.size());
    QSet<QUuid> ids;
    ids.reserve(qsizetype(calls.size()));
    try {
        for (size_t i = 0; i < calls.size(); ++i) {
            const PulledCall& pulled = calls[i];
            const Call& call = pulled.payload.call;
            if (ids.contains(call.id))
                return std::nullopt;
            ids.insert(call.id);
            const QString callID = uuidText(call.id);
            if (storedSyncState(db, call.id, callID))
                return std::nullopt;
            if (pulled.seenAtStart) {
                // Its row was deleted after the run read the index: left alone.
                outcomes.push_back(false);
                continue;
            }
            if (!db.fetchTexts("SELECT 1 FROM note WHERE callID = ?1 UNION ALL "
                               "SELECT 1 FROM segment WHERE callID = ?1 LIMIT 1",
                               {callID})
                     .empty())
                return std::nullopt;
            outcomes.push_back(true);
            std::shared_ptr<const NewCallRows> rows = i < preparedRows.size() ? preparedRows[i] : nullptr;
            if (!rows)
                rows = CallRepository::newCallRows(pulled);
            callRows.appendRows(rows->call);
            noteRows.appendRows(rows->note);
            segmentRows.appendRows(rows->segments);
        }
    } catch (const std::exception&) {
        // A row that cannot be read or a value that cannot be stored: the call-by-call path
        // tells which call it is.
        return std::nullopt;
    }
    if (callRows.rows() == 0)
        return outcomes;

    db.executeScript("SAVEPOINT pulled_calls");
    try {
        insertBatch<CallRow>(db, callRows);
        insertBatch<NoteRow>(db, noteRows);
        insertBatch<SegmentRow>(db, segmentRows);
    } catch (const std::exception&) {
        if (!db.inTransaction() || !db.tryExecuteScript("ROLLBACK TO pulled_calls; RELEASE pulled_calls"))
            throw;
        return std::nullopt;
    }
    db.executeScript("RELEASE pulled_calls");
    return outcomes;
}

bool CallRepository::applyIfUnchanged(Db& db, const SyncPayload& payload, const QDateTime& updatedAt,
                                      bool deleted, const std::optional<CallSyncState>& seenAtStart) {
    const std::optional<CallSyncState> current =
        storedSyncState(db, payload.call.id, uuidText(payload.call.id));
    const bool unchanged = current.has_value() == seenAtStart.has_value() &&
                           (!current || (current->updatedAt == seenAtStart->updatedAt &&
                                         current->deleted == seenAtStart->deleted));
    if (unchanged)
        apply(db, payload, updatedAt, deleted);
    return unchanged;
}

void CallRepository::apply(Db& db, const SyncPayload& payload, const QDateTime& updatedAt, bool deleted) {
    const QString callID = uuidText(payload.call.id);
    const auto folder = db.fetchTexts("SELECT folderID FROM call WHERE id = ?", {callID});
    const Call& call = payload.call;
    saveRow(db, CallRow{callID, call.title, call.startedAt, call.endedAt,
                        folder.empty() ? std::nullopt : folder.front(), updatedAt, deleted});

    db.execute("DELETE FROM note WHERE callID = ?", {callID});
    // The note goes under the payload's call, like the segments: a note that names another
    // call must not land there.
    if (!deleted && payload.note)
        insertRow(db, noteRow(*payload.note, callID));

    db.execute("DELETE FROM segment WHERE callID = ?", {callID});
    if (!deleted) {
        for (const auto& segment : payload.segments)
            insertRow(db, segmentRow(segment, callID));
    }
}

} // namespace nolari
