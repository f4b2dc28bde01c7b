#pragma once

#include "core/Models/Call.h"
#include "core/Persistence/DbQueue.h"

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <functional>
#include <string_view>

namespace nolari {

// Substring search over titles, notes and transcripts, answered with the help of a trigram index.
//
// The answer is always the one of the plain scan: a call matches when the query occurs in its
// title, rough notes, enhanced notes or one of its segment texts, compared with
// LOWER(text) LIKE '%' || LOWER(query) || '%' ESCAPE '\' (the query escaped so that "%", "_" and
// "\" stand for themselves; only A to Z fold case), tombstones left out, newest first.
//
// The index only narrows where that comparison runs. Three FTS5 tables with the trigram tokenizer
// (call_fts over call.title, note_fts over note.rawBullets and note.enhanced, segment_fts over
// segment.text) read their text from the store's own tables ("external content", no copy) and
// keep only which rows hold which trigram (detail=none). Triggers on the three tables keep them
// current on every write, whoever makes it: titles and notes at once, segments through a queue
// (segment_fts_pending) that catchUp() applies before each commit of the store's connection,
// and that search reads as well, so a segment written by anyone else is found too. The index
// keeps every character's case, and each trigram of the query is asked for in every case LIKE
// folds (ASCII letters, see matchAll()), so every row whose text LIKE matches holds every
// trigram asked for: the rows holding them all are a superset of the matching rows, and the
// LIKE on those rows decides. An accented capital names only the rows that hold it as written. The index
// refers to rows by rowid; whatever renumbers rowids (a VACUUM of a table without an INTEGER PRIMARY KEY may)
// must rebuild it (INSERT INTO segment_fts(segment_fts) VALUES ('rebuild'), and the same for the other two).
//
// Which plan runs:
// - a query of one or two characters (no trigram), or holding a NUL character: when a sample of
//   the segments says many hold it, first the per-call plan (each call is checked until its
//   first match, which is quick when most calls match) within a budget of work; past the budget,
//   or for a term the sample finds rarely, the plain scan;
// - a query with trigrams whose rows are not too many: the indexed plan (the LIKE on the
//   candidate rows only);
// - a query with so many candidate rows that checking them one by one costs more than checking
//   each call until its first match: the per-call plan within the budget, then the indexed plan.
//
// A caller that shows the answer as a list can ask for its first calls ahead of the rest
// (FirstPage). Where the whole answer is expected to take long (a term without trigrams, one with
// many candidate rows, or while the index is still being filled), the calls are first checked one
// by one, newest first, until enough of them match, within a budget of work: those calls are
// exactly the first ones of the whole answer, in its order. When the calls run out before that,
// what was found is the whole answer, and nothing else runs.
namespace SearchIndex {

// Runs one statement that lists calls (rows of `call.*`) with its arguments.
using FetchCalls = std::function<QList<Call>(Db&, std::string_view sql, const SqlArguments&)>;

// Where the plans change over. S is the number of segment rows (estimated by their largest rowid).
struct Tuning {
    // The indexed plan runs while fewer than max(minCandidateLimit, S / candidateShare) segments
    // are expected to hold the trigrams asked for (counted in a sample of the table): about
    // 1.7 us each to check, against about 0.4 us per segment for a call-by-call check of a term
    // that most calls hold early.
    qint64 minCandidateLimit = 5000;
    qint64 candidateShare = 20;
    // The per-call plan gives up after max(minPerCallBudget, S / segmentsPerBudgetUnit)
    // thousand virtual-machine steps: it takes about 8 steps per segment to check them all, so
    // this is about a tenth of that.
    qint64 minPerCallBudget = 200;
    qint64 segmentsPerBudgetUnit = 1200;
    // A term without trigrams goes call by call only when at least this many per mille of a
    // sample of segments hold it (then most calls hold it early); a rarer one goes straight to
    // the scan, which the call-by-call check would cost 1.4 times over for nothing.
    qint64 minPerCallSharePerMille = 20;
    // A first page is looked for when the query has no trigrams, or when at least this many
    // segments are expected to hold its trigrams (about 35 ms of checking them), or while the
    // index is being filled.
    qint64 minFirstPageCandidates = 20000;
    // Looking for a first page gives up after max(minFirstPageBudget, S / segmentsPerFirstPageUnit)
    // thousand virtual-machine steps, about a twentieth of checking every segment once.
    qint64 minFirstPageBudget = 100;
    qint64 segmentsPerFirstPageUnit = 2400;
};

// The first calls of an answer, asked for ahead of the rest.
struct FirstPage {
    // How many calls make the page; no page is looked for when 0.
    qsizetype size = 0;
    // Receives exactly the first `size` calls of the answer, in its order, before the whole
    // answer is looked for; not called when the page was not found within its budget, nor when
    // looking for it checked every call (what it found is then the whole answer, returned at
    // once).
    std::function<void(const QList<Call>&)> deliver;
};

// Creates the three index tables and their triggers. Rows already stored are not indexed yet:
// fill() indexes them a batch at a time, and until it is done every search runs the plain scan.
// Rows written meanwhile, before or after the ones waiting, are indexed as they are written.
// Runs inside the migration's transaction and costs the same whatever the library holds.
void create(Db& db);

// Drops the index (any earlier form of it, filled or not) and creates it again as create() does.
void recreate(Db& db);

// How far the index is: `done` of `total` (rowid ranges of the rows that were stored when the
// index was created). A library whose index was built whole at creation has nothing to fill.
struct FillProgress {
    bool exists = false; // the index tables are there
    qint64 done = 0;
    qint64 total = 0;
    bool complete() const { return exists && done >= total; }
    bool operator==(const FillProgress&) const = default;
};
FillProgress progress(Db& db);

// Indexes the next `batchRows` rows still waiting (one table at a time: titles, notes, then
// segments) and returns the progress after it. Runs inside a write transaction; cheap when the
// index is complete.
FillProgress fill(Db& db, qint64 batchRows);

// Brings the segment index up to date with the queued segments (one statement for all); cheap
// when nothing is queued. Runs inside a write transaction.
void catchUp(Db& db);

// The calls that contain `trimmedQuery` (not empty, trimmed by the caller), newest first, ties
// in start time newest inserted first. Until the index is complete (or when it could not be
// created), the plain scan answers. Runs inside the caller's read transaction; fails with the
// database's error, or with SQLITE_INTERRUPT when the connection's stop check ends it.
// With a first page asked for, its calls are delivered as soon as they are known (see FirstPage).
QList<Call> findCalls(Db& db, const QString& trimmedQuery, const FetchCalls& fetch,
                      const Tuning& tuning = Tuning(), const FirstPage& firstPage = FirstPage());

// The plain scan over every title, note and segment text (the search as it ran before the
// index), with the query escaped by escapeLike() as its one argument: the answer every plan
// gives. Where the index cannot answer, the store runs the same scan without the lower-case
// copies (LIKE folds A to Z as LOWER does), which gives the same calls at less cost.
extern const char scanStatement[];

// The query with LIKE's "%" and "_" and the escape character "\" each preceded by "\".
QString escapeLike(QString text);

// The distinct runs of three characters (Unicode code points) of `text` in UTF-8, in order of
// first appearance; none for a text shorter than three characters or holding a NUL character.
QByteArrayList trigrams(const QString& text);

// The FTS5 expression that names the rows holding every one of `trigrams` as LIKE compares
// them: an ASCII letter in either case, any other character exactly as written.
QString matchAll(const QByteArrayList& trigrams);

} // namespace SearchIndex

} // namespace nolari
