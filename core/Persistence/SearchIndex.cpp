#include "core/Persistence/SearchIndex.h"

#include "core/Text/Log.h"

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
// A table's rows that the index does not hold yet: those with watermark < rowid <= top, left
// when the index was created over rows already stored and filled in afterwards, a batch at a
// time (fill()). The triggers leave a row in that range alone (fill() indexes its text as it is
// then); every other row is kept current by them. A finished table keeps its row with
// watermark = top.
#define NOLARI_NOT_IN_GAP(table, row)                                                                        \
    "WHEN NOT EXISTS (SELECT 1 FROM search_index_gap WHERE tableName = '" table "' AND " row                 \
    ".rowid > watermark AND " row ".rowid <= top) "

constexpr const char* schema[] = {
    "CREATE VIRTUAL TABLE call_fts USING fts5(title, content='call', content_rowid='rowid', "
    "tokenize='trigram case_sensitive 1', detail='none', columnsize=0)",
    "CREATE VIRTUAL TABLE note_fts USING fts5(rawBullets, enhanced, content='note', content_rowid='rowid', "
    "tokenize='trigram case_sensitive 1', detail='none', columnsize=0)",
    "CREATE VIRTUAL TABLE segment_fts USING fts5(text, content='segment', content_rowid='rowid', "
    "tokenize='trigram case_sensitive 1', detail='none', columnsize=0)",
    "CREATE TABLE search_index_gap (tableName TEXT PRIMARY KEY, bottom INTEGER NOT NULL, "
    "watermark INTEGER NOT NULL, top INTEGER NOT NULL)",

    // call.title
    "CREATE TRIGGER call_fts_insert AFTER INSERT ON call " NOLARI_NOT_IN_GAP(
        "call", "new") "BEGIN "
                       "INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END",
    "CREATE TRIGGER call_fts_update AFTER UPDATE OF title ON call " NOLARI_NOT_IN_GAP(
        "call",
        "old") "BEGIN "
               "INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); "
               "INSERT INTO call_fts (rowid, title) VALUES (new.rowid, new.title); END",
    "CREATE TRIGGER call_fts_delete AFTER DELETE ON call " NOLARI_NOT_IN_GAP(
        "call",
        "old") "BEGIN "
               "INSERT INTO call_fts (call_fts, rowid, title) VALUES ('delete', old.rowid, old.title); END",
    // note.rawBullets, note.enhanced
    "CREATE TRIGGER note_fts_insert AFTER INSERT ON note " NOLARI_NOT_IN_GAP(
        "note", "new") "BEGIN "
                       "INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, "
                       "new.rawBullets, new.enhanced); "
                       "END",
    "CREATE TRIGGER note_fts_update AFTER UPDATE OF rawBullets, enhanced ON note " NOLARI_NOT_IN_GAP(
        "note", "old") "BEGIN "
                       "INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) "
                       "VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); "
                       "INSERT INTO note_fts (rowid, rawBullets, enhanced) VALUES (new.rowid, "
                       "new.rawBullets, new.enhanced); "
                       "END",
    "CREATE TRIGGER note_fts_delete AFTER DELETE ON note " NOLARI_NOT_IN_GAP(
        "note", "old") "BEGIN "
                       "INSERT INTO note_fts (note_fts, rowid, rawBullets, enhanced) "
                       "VALUES ('delete', old.rowid, old.rawBullets, old.enhanced); END",
    // segment.text: written through a queue. FTS5 writes what it gathered for a statement to
    // disk before the next statement of the same transaction, and a finalize saves thousands of
    // segments one statement each; the queue is applied in one statement before each commit of
    // the store (catchUp). A queued row remembers the text the index holds for it, if any, so
    // that the index can drop exactly that text.
    "CREATE TABLE segment_fts_pending (segment INTEGER PRIMARY KEY, indexedText TEXT)",
    "CREATE TRIGGER segment_fts_insert AFTER INSERT ON segment " NOLARI_NOT_IN_GAP(
        "segment", "new") "BEGIN "
                          "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES "
                          "(new.rowid, NULL); END",
    "CREATE TRIGGER segment_fts_update AFTER UPDATE OF text ON segment " NOLARI_NOT_IN_GAP(
        "segment", "old") "BEGIN "
                          "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES "
                          "(old.rowid, old.text); END",
    "CREATE TRIGGER segment_fts_delete AFTER DELETE ON segment " NOLARI_NOT_IN_GAP(
        "segment", "old") "BEGIN "
                          "INSERT OR IGNORE INTO segment_fts_pending (segment, indexedText) VALUES "
                          "(old.rowid, old.text); END",
};
#undef NOLARI_NOT_IN_GAP

// The indexed tables, in the order fill() works through them, with the columns their index reads.
struct IndexedTable {
    const char* table;
    const char* fillSql; // (rowid, columns) of rows watermark < rowid <= last into the index
};
constexpr IndexedTable indexedTables[] = {
    {"call",
     "INSERT INTO call_fts (rowid, title) SELECT rowid, title FROM call WHERE rowid > ? AND rowid <= ?"},
    {"note",
     "INSERT INTO note_fts (rowid, rawBullets, enhanced) SELECT rowid, rawBullets, enhanced FROM note "
     "WHERE rowid > ? AND rowid <= ?"},
    {"segment",
     "INSERT INTO segment_fts (rowid, text) SELECT rowid, text FROM segment WHERE rowid > ? AND rowid <= ?"},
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

// The plans below compare `text LIKE '%'||?1||'%'` where the scan compares the lower-case copies
// of both: LIKE folds A to Z, exactly as LOWER does, and nothing else, so the answers are the
// same without a copy of every text read.

// The plain scan without lower-case copies, for where the index cannot answer.
constexpr char fastScanSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND (call.title LIKE '%'||?1||'%' ESCAPE '\'
   OR call.id IN (
       SELECT callID FROM note
       WHERE rawBullets LIKE '%'||?1||'%' ESCAPE '\'
          OR enhanced LIKE '%'||?1||'%' ESCAPE '\'
   )
   OR call.id IN (
       SELECT callID FROM segment
       WHERE text LIKE '%'||?1||'%' ESCAPE '\'
   ))
ORDER BY call.startedAt DESC, call.rowid DESC)";

// Call by call, each stopping at its first match (segments first: they are short).
constexpr char perCallSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND (call.title LIKE '%'||?1||'%' ESCAPE '\'
   OR EXISTS (
       SELECT 1 FROM segment WHERE segment.callID = call.id
          AND segment.text LIKE '%'||?1||'%' ESCAPE '\'
   )
   OR EXISTS (
       SELECT 1 FROM note WHERE note.callID = call.id
          AND (note.rawBullets LIKE '%'||?1||'%' ESCAPE '\'
               OR note.enhanced LIKE '%'||?1||'%' ESCAPE '\')
   ))
ORDER BY call.startedAt DESC, call.rowid DESC)";

// The same comparison on the rows that hold every trigram of the query (?2) only, and on the
// segments still queued for the index.
constexpr char indexedSql[] = R"(SELECT call.* FROM call
WHERE call.deleted = 0 AND call.id IN (
       SELECT c.id FROM call_fts JOIN call AS c ON c.rowid = call_fts.rowid
       WHERE call_fts MATCH ?2 AND c.title LIKE '%'||?1||'%' ESCAPE '\'
   UNION ALL
       SELECT note.callID FROM note_fts JOIN note ON note.rowid = note_fts.rowid
       WHERE note_fts MATCH ?2
          AND (note.rawBullets LIKE '%'||?1||'%' ESCAPE '\'
               OR note.enhanced LIKE '%'||?1||'%' ESCAPE '\')
   UNION ALL
       SELECT segment.callID FROM segment_fts JOIN segment ON segment.rowid = segment_fts.rowid
       WHERE segment_fts MATCH ?2 AND segment.text LIKE '%'||?1||'%' ESCAPE '\'
   UNION ALL
       SELECT segment.callID FROM segment_fts_pending JOIN segment ON segment.rowid = segment_fts_pending.segment
       WHERE segment.text LIKE '%'||?1||'%' ESCAPE '\'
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

// The rows holding `trigram` as LIKE compares it. The index keeps the case of every character
// (so that an accented capital, which LIKE does not fold, names only the rows that hold it);
// an ASCII letter is asked for in both cases: "abc" OR "abC" OR ... OR "ABC".
QString matchOne(const QByteArray& trigram) {
    QStringList variants{QString()};
    for (const char32_t c : QString::fromUtf8(trigram).toUcs4()) {
        const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        QStringList next;
        for (const QString& start : std::as_const(variants)) {
            if (letter) {
                next.append(start + QChar(char16_t(c | 0x20)));
                next.append(start + QChar(char16_t(c & ~0x20)));
            } else {
                next.append(start + QString::fromUcs4(&c, 1));
            }
        }
        variants = std::move(next);
    }
    if (variants.size() == 1)
        return quoted(variants.front().toUtf8());
    QStringList quotedVariants;
    for (const QString& variant : std::as_const(variants))
        quotedVariants.append(quoted(variant.toUtf8()));
    return u'(' + quotedVariants.join(QStringLiteral(" OR ")) + u')';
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
        counted.emplace_back(integer(db, sampleCountSql, {matchOne(trigram), from, to}), trigram);
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    QString expression = matchOne(counted.front().second);
    qint64 candidates = counted.front().first; // in the sample
    size_t taken = 1;
    for (; taken < counted.size(); ++taken) {
        const auto& [count, trigram] = counted[taken];
        const qint64 remaining = candidates * std::max(minCutPercent, count * 100 / sampled) / 100;
        if (count > 0 && (candidates - remaining) * entriesPerCandidate <= count)
            break;
        expression += QStringLiteral(" AND ") + matchOne(trigram);
        candidates = remaining;
    }
    // The sample's own answer, scaled to the whole table.
    const qint64 inSample =
        taken == 1 ? counted.front().first : integer(db, sampleCountSql, {expression, from, to});
    const double rows = double(lastSegment) - double(firstSegment) + 1.0;
    const double estimate = double(inSample) * std::max(1.0, rows) / double(sampled);
    return IndexQuery{expression, qint64(std::min(estimate, 1e15))};
}

// Whether a term without trigrams is held by at least `perMille` of the segments of a window in
// the middle of the table (a 128th of it, at least 128 rows and at most sampleWindow).
constexpr char shortSampleSql[] = R"(SELECT count(*) FROM segment
WHERE rowid BETWEEN ?2 AND ?3 AND text LIKE '%'||?1||'%' ESCAPE '\')";

bool commonInSample(Db& db, const QString& pattern, qint64 firstSegment, qint64 lastSegment,
                    qint64 perMille) {
    if (perMille <= 0)
        return true;
    const qint64 rows = lastSegment - firstSegment + 1;
    const qint64 window = std::clamp<qint64>(rows / 128, 128, sampleWindow);
    const qint64 from = std::max(firstSegment, firstSegment + (rows - window) / 2);
    const qint64 to = from + window - 1;
    return integer(db, shortSampleSql, {pattern, from, to}) * 1000 / window >= perMille;
}

// Runs `work` with at most `budget` stop-check calls of work; nothing when the budget ran out.
// A stop asked for by the connection's own check still fails the search.
template <typename Work>
auto runWithin(Db& db, qint64 budget, const Work& work) -> std::optional<decltype(work())> {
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
        return work();
    } catch (const SQLite::Exception& error) {
        if (exhausted && error.getErrorCode() == SQLITE_INTERRUPT)
            return std::nullopt;
        throw;
    }
}

std::optional<QList<Call>> fetchWithin(Db& db, qint64 budget, const FetchCalls& fetch, std::string_view sql,
                                       const SqlArguments& arguments) {
    return runWithin(db, budget, [&] { return fetch(db, sql, arguments); });
}

// The calls in the order of every answer.
constexpr char orderedCallsSql[] =
    "SELECT rowid, id FROM call WHERE deleted = 0 ORDER BY startedAt DESC, rowid DESC";

// Whether one call (?2 its rowid, ?3 its id) matches, cheapest texts first.
constexpr char callMatchesSql[] = R"(SELECT 1
WHERE EXISTS (SELECT 1 FROM call WHERE rowid = ?2 AND title LIKE '%'||?1||'%' ESCAPE '\')
   OR EXISTS (SELECT 1 FROM note WHERE callID = ?3
                 AND (rawBullets LIKE '%'||?1||'%' ESCAPE '\' OR enhanced LIKE '%'||?1||'%' ESCAPE '\'))
   OR EXISTS (SELECT 1 FROM segment WHERE callID = ?3 AND text LIKE '%'||?1||'%' ESCAPE '\'))";

// The calls that match `pattern` checked one by one, newest first, until `size` of them match.
struct FirstCalls {
    QList<Call> calls;
    bool whole = false; // every call was checked: `calls` is the whole answer
};

FirstCalls firstCalls(Db& db, const QString& pattern, qsizetype size, const FetchCalls& fetch) {
    std::vector<std::pair<qint64, QString>> order;
    db.forEachRow(orderedCallsSql, {},
                  [&](const SqlRow& row) { order.emplace_back(row.integer(0), row.text(1)); });
    FirstCalls result;
    QList<qint64> found;
    size_t next = 0;
    for (; next < order.size() && found.size() < size; ++next) {
        bool matches = false;
        db.forEachRow(callMatchesSql, {pattern, order[next].first, order[next].second},
                      [&](const SqlRow&) { matches = true; });
        if (matches)
            found.append(order[next].first);
    }
    result.whole = next == order.size();
    for (const qint64 rowid : std::as_const(found))
        result.calls += fetch(db, "SELECT call.* FROM call WHERE rowid = ?", {rowid});
    return result;
}

} // namespace

// LIKE pattern characters lose their meaning; the backslash is the escape character.
QString escapeLike(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("\\%"));
    text.replace(u'_', QStringLiteral("\\_"));
    return text;
}

void create(Db& db) {
    for (const char* statement : schema)
        db.executeScript(statement);
    // Rows already stored are left for fill(); rows written from now on are indexed as written.
    for (const IndexedTable& indexed : indexedTables) {
        const std::string table = indexed.table;
        // Each bound alone, so that SQLite reads it from the end of the table's b-tree instead
        // of scanning every row (min and max together, or a count, would scan).
        db.execute("INSERT INTO search_index_gap (tableName, bottom, watermark, top) "
                   "SELECT ?, low - 1, low - 1, high FROM (SELECT (SELECT min(rowid) FROM " +
                       table + ") AS low, (SELECT max(rowid) FROM " + table +
                       ") AS high) WHERE low IS NOT NULL",
                   {QString::fromLatin1(indexed.table)});
    }
}

void recreate(Db& db) {
    for (const char* statement :
         {"DROP TRIGGER IF EXISTS call_fts_insert", "DROP TRIGGER IF EXISTS call_fts_update",
          "DROP TRIGGER IF EXISTS call_fts_delete", "DROP TRIGGER IF EXISTS note_fts_insert",
          "DROP TRIGGER IF EXISTS note_fts_update", "DROP TRIGGER IF EXISTS note_fts_delete",
          "DROP TRIGGER IF EXISTS segment_fts_insert", "DROP TRIGGER IF EXISTS segment_fts_update",
          "DROP TRIGGER IF EXISTS segment_fts_delete", "DROP TABLE IF EXISTS call_fts",
          "DROP TABLE IF EXISTS note_fts", "DROP TABLE IF EXISTS segment_fts",
          "DROP TABLE IF EXISTS segment_fts_pending", "DROP TABLE IF EXISTS search_index_gap"})
        db.executeScript(statement);
    create(db);
}

FillProgress progress(Db& db) {
    FillProgress result;
    bool hasGapTable = false;
    bool hasIndex = false;
    db.forEachRow("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                  "('search_index_gap', 'segment_fts')",
                  {}, [&](const SqlRow& row) {
                      (row.text(0) == QLatin1String("segment_fts") ? hasIndex : hasGapTable) = true;
                  });
    result.exists = hasIndex;
    if (hasIndex && hasGapTable) {
        db.forEachRow("SELECT coalesce(sum(watermark - bottom), 0), coalesce(sum(top - bottom), 0) "
                      "FROM search_index_gap",
                      {}, [&](const SqlRow& row) {
                          result.done = row.integer(0);
                          result.total = row.integer(1);
                      });
    }
    return result;
}

FillProgress fill(Db& db, qint64 batchRows) {
    for (const IndexedTable& indexed : indexedTables) {
        const QString table = QString::fromLatin1(indexed.table);
        std::optional<std::pair<qint64, qint64>> gap;
        db.forEachRow("SELECT watermark, top FROM search_index_gap WHERE tableName = ? AND watermark < top",
                      {table}, [&](const SqlRow& row) { gap.emplace(row.integer(0), row.integer(1)); });
        if (!gap)
            continue;
        const auto [watermark, top] = *gap;
        // The next batch of rows in rowid order, whatever gaps the rowids have.
        qint64 last = top;
        db.forEachRow("SELECT max(rowid) FROM (SELECT rowid FROM " + std::string(indexed.table) +
                          " WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?)",
                      {watermark, top, batchRows}, [&](const SqlRow& row) {
                          if (!row.isNull(0))
                              last = row.integer(0);
                      });
        // Nothing but deleted rows left: the rest of the range is done as well.
        if (last < top) {
            qint64 more = 0;
            db.forEachRow("SELECT count(*) FROM (SELECT 1 FROM " + std::string(indexed.table) +
                              " WHERE rowid > ? AND rowid <= ? LIMIT 1)",
                          {last, top}, [&](const SqlRow& row) { more = row.integer(0); });
            if (more == 0)
                last = top;
        }
        db.execute(indexed.fillSql, {watermark, last});
        db.execute("UPDATE search_index_gap SET watermark = ? WHERE tableName = ?", {last, table});
        break;
    }
    return progress(db);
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

QString matchAll(const QByteArrayList& trigrams) {
    QStringList groups;
    for (const QByteArray& trigram : trigrams)
        groups.append(matchOne(trigram));
    return groups.join(QStringLiteral(" AND "));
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

QList<Call> findCalls(Db& db, const QString& trimmedQuery, const FetchCalls& fetch, const Tuning& tuning,
                      const FirstPage& firstPage) {
    const QString escaped = escapeLike(trimmedQuery);
    const SqlArguments pattern{escaped};
    const qint64 segments = integer(db, "SELECT max(rowid) FROM segment");
    // The first page, delivered; or the whole answer, when looking for the page found it all.
    const auto wholeAfterFirstPage = [&]() -> std::optional<QList<Call>> {
        if (firstPage.size <= 0 || !firstPage.deliver)
            return std::nullopt;
        const qint64 pageBudget = std::max(tuning.minFirstPageBudget,
                                           segments / std::max<qint64>(1, tuning.segmentsPerFirstPageUnit));
        const auto found =
            runWithin(db, pageBudget, [&] { return firstCalls(db, escaped, firstPage.size, fetch); });
        if (!found)
            return std::nullopt;
        if (found->whole)
            return found->calls;
        firstPage.deliver(found->calls);
        return std::nullopt;
    };

    if (!progress(db).complete()) {
        if (auto whole = wholeAfterFirstPage())
            return *whole;
        return fetch(db, fastScanSql, pattern);
    }
    const qint64 budget = std::max(tuning.minPerCallBudget, segments / tuning.segmentsPerBudgetUnit);

    const qint64 firstSegment = integer(db, "SELECT min(rowid) FROM segment");

    const QByteArrayList parts = trigrams(trimmedQuery);
    if (parts.isEmpty()) {
        if (auto whole = wholeAfterFirstPage())
            return *whole;
        if (commonInSample(db, escapeLike(trimmedQuery), firstSegment, segments,
                           tuning.minPerCallSharePerMille)) {
            if (auto found = fetchWithin(db, budget, fetch, perCallSql, pattern))
                return *found;
        }
        return fetch(db, fastScanSql, pattern);
    }

    const IndexQuery query = indexQuery(db, parts, firstSegment, segments);
    if (query.candidates >= tuning.minFirstPageCandidates) {
        if (auto whole = wholeAfterFirstPage())
            return *whole;
    }
    const qint64 limit = std::max(tuning.minCandidateLimit, segments / tuning.candidateShare);
    if (query.candidates >= limit) {
        if (auto found = fetchWithin(db, budget, fetch, perCallSql, pattern))
            return *found;
    }
    return fetch(db, indexedSql, {pattern.front(), query.match});
}

} // namespace nolari::SearchIndex
