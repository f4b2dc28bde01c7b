#include "core/Persistence/SearchIndex.h"

#include "core/Text/Log.h"

#include <QElapsedTimer>
#include <QSet>
#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace nolari::SearchIndex {

namespace {

// The index tables and the triggers that keep them equal to their content tables. An update
// removes the old text with the values as they were indexed, then adds the new text.
constexpr const char* schema[] = {
    "CREATE VIRTUAL TABLE call_fts USING fts5(title, content='call', content_rowid='rowid', "
    "tokenize='trigram', detail='none', columnsize=0)",
    "CREATE VIRTUAL TABLE note_fts USING fts5(rawBullets, enhanced, content='note', content_rowid='rowid', "
    "tokenize='trigram', detail='none', columnsize=0)",
    "CREATE VIRTUAL TABLE segment_fts USING fts5(text, content='segment', content_rowid='rowid', "
    "tokenize='trigram', detail='none', columnsize=0)",

    // call.title
    "CREATE TRIGGER call_fts_insert AFTER INSERT ON call BEGIN "
    "INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END",
    "CREATE TRIGGER call_fts_update AFTER UPDATE OF title ON call BEGIN "
    "INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); "
    "INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END",
    "CREATE TRIGGER call_fts_delete AFTER DELETE ON call BEGIN "
    "INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); END",
    // note.rawBullets, note.enhanced
    "CREATE TRIGGER note_fts_insert AFTER INSERT ON note BEGIN "
    "INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, new.rawBullets, new.enhanced); "
    "END",
    "CREATE TRIGGER note_fts_update AFTER UPDATE OF rawBullets, enhanced ON note BEGIN "
    "INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) "
    "VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); "
    "INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, new.rawBullets, new.enhanced); "
    "END",
    "CREATE TRIGGER note_fts_delete AFTER DELETE ON note BEGIN "
    "INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) "
    "VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); END",
    // segment.text: written through a queue. FTS5 writes what it gathered for a statement to
    // disk before the next statement of the same transaction, and a finalize saves thousands of
    // segments one statement each; the queue is applied in one statement before each commit of
    // the store (catchUp). A queued row remembers the text the index holds for it, if any, so
    // that the index can drop exactly that text.
    "CREATE TABLE segment_fts_pending (segment INTEGER PRIMARY KEY, indexedText TEXT)",
    "CREATE TRIGGER segment_fts_insert AFTER INSERT ON segment BEGIN "
    "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (new.rowid, NULL); END",
    "CREATE TRIGGER segment_fts_update AFTER UPDATE OF text ON segment BEGIN "
    "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (old.rowid, old.text); END",
    "CREATE TRIGGER segment_fts_delete AFTER DELETE ON segment BEGIN "
    "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES (old.rowid, old.text); END",
};

} // namespace

// The plain scan: every title, note and segment text of the library.
const char scanStatement[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND (LOWER(call.title) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   OR call.id IN (
       SELECT callID FROM note
       WHERE LOWER(rawBullets) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
          OR LOWER(enhanced) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   )
   OR call.id IN (
       SELECT callID FROM segment
       WHERE LOWER(text) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   ))
ORDER BY call.startedAt DESC, call.rowid DESC)";

namespace {

// Call by call, each stopping at its first match (segments first: they are short).
constexpr char perCallSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND (LOWER(call.title) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   OR EXISTS (
       SELECT 1 FROM segment WHERE segment.callID = call.id
          AND LOWER(segment.text) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   )
   OR EXISTS (
       SELECT 1 FROM note WHERE note.callID = call.id
          AND (LOWER(note.rawBullets) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
               OR LOWER(note.enhanced) LIKE '%'||LOWER(?1)||'%' ESCAPE '\')
   ))
ORDER BY call.startedAt DESC, call.rowid DESC)";

// The same comparison on the rows that hold every trigram of the query (?2) only, and on the
// segments still queued for the index.
constexpr char indexedSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND call.id IN (
       SELECT c.id FROM call_fts JOIN call AS c ON c.rowid = call_fts.rowid
       WHERE call_fts MATCH ?2 AND LOWER(c.title) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   UNION ALL
       SELECT note.callID FROM note_fts JOIN note ON note.rowid = note_fts.rowid
       WHERE note_fts MATCH ?2
          AND (LOWER(note.rawBullets) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
               OR LOWER(note.enhanced) LIKE '%'||LOWER(?1)||'%' ESCAPE '\')
   UNION ALL
       SELECT segment.callID FROM segment_fts JOIN segment ON segment.rowid = segment_fts.rowid
       WHERE segment_fts MATCH ?2 AND LOWER(segment.text) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   UNION ALL
       SELECT segment.callID FROM segment_fts_pending JOIN segment ON segment.rowid = segment_fts_pending.segment
       WHERE LOWER(segment.text) LIKE '%'||LOWER(?1)||'%' ESCAPE '\'
   )
ORDER BY call.startedAt DESC, call.rowid DESC)";

// At most this many of a long query's trigrams are weighed; any subset still finds every match.
constexpr qsizetype maxWeighedTrigrams = 24;
// How often a trigram occurs is counted among the segments of this rowid window in the middle
// of the table (FTS5 seeks to it): enough to tell rare from common, cheap for the most common.
constexpr qint64 sampleWindow = 10000;
// Checking a candidate row (reading it, LIKE) costs about as much as reading this many entries
// of a trigram's row list.
constexpr qint64 entriesPerCandidate = 50;
// Trigrams of one word occur together: each further trigram is taken to cut the candidates at
// most to this share (in percent), whatever its own frequency.
constexpr qint64 minCutPercent = 25;

constexpr char sampleCountSql[] =
    "SELECT count(*) FROM segment_fts WHERE segment_fts MATCH ? AND rowid BETWEEN ? AND ?";

qint64 integer(Db& db, std::string_view sql, std::initializer_list<SqlValue> arguments = {}) {
    qint64 value = 0;
    db.forEachRow(sql, arguments, [&](const SqlRow& row) { value = row.integer(0); });
    return value;
}

QString quoted(const QByteArray& trigram) {
    return u'"' + QString::fromUtf8(trigram).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// What to ask the index for, and how many segments it will answer with (estimated).
struct IndexQuery {
    QString match;
    qint64 candidates = 0;
};

// The trigrams worth asking the index for, as an FTS5 expression that requires them all (each a
// quoted string, one token). Reading a trigram's rows costs in proportion to how often it
// occurs, while each further trigram leaves fewer candidate rows to check: rare trigrams are
// taken first, and common ones only while they save more checking than they cost reading.
IndexQuery indexQuery(Db& db, const QByteArrayList& trigrams, qint64 firstSegment, qint64 lastSegment) {
    QByteArrayList weighed;
    if (trigrams.size() <= maxWeighedTrigrams) {
        weighed = trigrams;
    } else {
        for (qsizetype i = 0; i < maxWeighedTrigrams; ++i)
            weighed.append(trigrams[i * (trigrams.size() - 1) / (maxWeighedTrigrams - 1)]);
    }
    const qint64 from =
        std::max(firstSegment, firstSegment + (lastSegment - firstSegment - sampleWindow) / 2);
    const qint64 to = std::min(lastSegment, from + sampleWindow - 1);
    const qint64 sampled = std::max<qint64>(1, to - from + 1);
    std::vector<std::pair<qint64, QByteArray>> counted;
    for (const QByteArray& trigram : weighed)
        counted.emplace_back(integer(db, sampleCountSql, {quoted(trigram), from, to}), trigram);
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QString expression = quoted(counted.front().second);
    qint64 candidates = counted.front().first; // in the sample
    size_t taken = 1;
    for (; taken < counted.size(); ++taken) {
        const auto& [count, trigram] = counted[taken];
        const qint64 remaining = candidates * std::max(minCutPercent, count * 100 / sampled) / 100;
        if (count > 0 && (candidates - remaining) * entriesPerCandidate <= count)
            break;
        expression += QStringLiteral(" AND ") + quoted(trigram);
        candidates = remaining;
    }
    // The sample's own answer, scaled to the whole table.
    const qint64 inSample =
        taken == 1 ? counted.front().first : integer(db, sampleCountSql, {expression, from, to});
    const double rows = double(lastSegment) - double(firstSegment) + 1.0;
    const double estimate = double(inSample) * std::max(1.0, rows) / double(sampled);
    return IndexQuery{expression, qint64(std::min(estimate, 1e15))};
}

// Runs `sql` with at most `budget` stop-check calls of work; nothing when the budget ran out.
// A stop asked for by the connection's own check still fails the search.
std::optional<QList<Call>> fetchWithin(Db& db, qint64 budget, const FetchCalls& fetch, std::string_view sql,
                                       const SqlArguments& arguments) {
    bool exhausted = false;
    StopCheck outer = db.replaceStopCheck({});
    struct Restore {
        Db& db;
        StopCheck& outer;
        ~Restore() { db.replaceStopCheck(std::move(outer)); }
    } restore{db, outer};
    db.replaceStopCheck([&] {
        if (outer && outer())
            return true;
        exhausted = --budget < 0;
        return exhausted;
    });
    try {
        return fetch(db, sql, arguments);
    } catch (const SQLite::Exception& error) {
        if (exhausted && error.getErrorCode() == SQLITE_INTERRUPT)
            return std::nullopt;
        throw;
    }
}

} // namespace

// LIKE pattern characters lose their meaning; the backslash is the escape character.
QString escapeLike(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("\\%"));
    text.replace(u'_', QStringLiteral("\\_"));
    return text;
}

void create(Db& db, qint64 batchRows) {
    for (const char* statement : schema)
        db.executeScript(statement);

    const qint64 calls = integer(db, "SELECT count(*) FROM call");
    const qint64 notes = integer(db, "SELECT count(*) FROM note");
    const qint64 segments = integer(db, "SELECT count(*) FROM segment");
    if (calls + notes + segments == 0)
        return;

    QElapsedTimer timer;
    timer.start();
    logLine(QStringLiteral("[Nolari] CallRepository: building the search index of %1 calls, %2 notes and "
                           "%3 transcript segments")
                .arg(calls)
                .arg(notes)
                .arg(segments));
    db.executeScript("INSERT INTO call_fts (rowid, title) SELECT rowid, title FROM call");
    db.executeScript(
        "INSERT INTO note_fts (rowid, rawBullets, enhanced) SELECT rowid, rawBullets, enhanced FROM note");

    // Batches of rows in rowid order, whatever gaps the rowids have.
    qint64 after = std::numeric_limits<qint64>::min();
    qint64 done = 0;
    int reportedTenths = 0;
    for (;;) {
        qint64 rows = 0;
        qint64 last = after;
        db.forEachRow("SELECT count(*), max(rowid) FROM "
                      "(SELECT rowid FROM segment WHERE rowid > ? ORDER BY rowid LIMIT ?)",
                      {after, batchRows}, [&](const SqlRow& row) {
                          rows = row.integer(0);
                          last = row.integer(1);
                      });
        if (rows == 0)
            break;
        db.execute("INSERT INTO segment_fts (rowid, text) SELECT rowid, text FROM segment "
                   "WHERE rowid > ? AND rowid <= ?",
                   {after, last});
        after = last;
        done += rows;
        const int tenths = int(std::min<qint64>(10, done * 10 / segments));
        if (tenths > reportedTenths && tenths < 10) {
            reportedTenths = tenths;
            logLine(QStringLiteral("[Nolari] CallRepository: search index %1 % (%2 of %3 segments)")
                        .arg(tenths * 10)
                        .arg(done)
                        .arg(segments));
        }
    }
    logLine(QStringLiteral("[Nolari] CallRepository: search index built in %1 s")
                .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
}

void catchUp(Db& db) {
    if (db.fetchTexts("SELECT 1 FROM segment_fts_pending LIMIT 1").empty())
        return;
    db.execute(
        "INSERT INTO segment_fts (segment_fts, rowid, text) "
        "SELECT 'delete', segment, indexedText FROM segment_fts_pending WHERE indexedText IS NOT NULL");
    db.execute("INSERT INTO segment_fts (rowid, text) SELECT segment.rowid, segment.text "
               "FROM segment_fts_pending JOIN segment ON segment.rowid = segment_fts_pending.segment "
               "ORDER BY segment_fts_pending.segment");
    db.execute("DELETE FROM segment_fts_pending");
}

QByteArrayList trigrams(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\0'))
        return {};
    // Where each character starts: every byte that is not a UTF-8 continuation byte.
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if ((uchar(bytes[i]) & 0xC0) != 0x80)
            starts.append(i);
    }
    starts.append(bytes.size());
    QByteArrayList result;
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i + 3 < starts.size(); ++i) {
        QByteArray trigram = bytes.mid(starts[i], starts[i + 3] - starts[i]);
        if (!seen.contains(trigram)) {
            seen.insert(trigram);
            result.append(std::move(trigram));
        }
    }
    return result;
}

QList<Call> findCalls(Db& db, const QString& trimmedQuery, const FetchCalls& fetch, const Tuning& tuning) {
    const SqlArguments pattern{escapeLike(trimmedQuery)};
    const qint64 segments = integer(db, "SELECT max(rowid) FROM segment");
    const qint64 budget = std::max(tuning.minPerCallBudget, segments / tuning.segmentsPerBudgetUnit);

    const QByteArrayList parts = trigrams(trimmedQuery);
    if (parts.isEmpty()) {
        if (auto found = fetchWithin(db, budget, fetch, perCallSql, pattern))
            return *found;
        return fetch(db, scanStatement, pattern);
    }

    const IndexQuery query = indexQuery(db, parts, integer(db, "SELECT min(rowid) FROM segment"), segments);
    const qint64 limit = std::max(tuning.minCandidateLimit, segments / tuning.candidateShare);
    if (query.candidates >= limit) {
        if (auto found = fetchWithin(db, budget, fetch, perCallSql, pattern))
            return *found;
    }
    return fetch(db, indexedSql, {pattern.front(), query.match});
}

} // namespace nolari::SearchIndex
