// Library store benchmark: a library of 10,000 calls with 200 transcript segments each, built
// once into a file at the schema before the search index ("v5"), then copied and brought up to
// date (the migration that builds the index, timed), and the store measured on both: search with
// the index against the LIKE scan it replaces, in the same run, the main reads, and a
// 2,000-segment finalize with and without the index.
//
//   build/bench/bench/store/store_bench                      run the benchmarks
//   build/bench/bench/store/store_bench --plan-costs         each search plan's time and work per term
//   build/bench/bench/store/store_bench --emit-cli-finalize=DIR
//                                       write the finalize statements for bench/store/cli-floor.sh
//
// The library lives in $NOLARI_BENCH_LIBRARY (default: <temp>/nolari-bench-library.sqlite) and is
// reused while it holds the expected rows; its indexed copy is written beside it with the suffix
// "-indexed" at every run.
#include "core/Persistence/CallRepository.h"
#include "core/Persistence/NolariDatabase.h"
#include "core/Persistence/SearchIndex.h"
#include "core/Text/Timestamp.h"
#include "core/Text/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

using namespace nolari;

namespace {

// Live calls in the generated library. With the tombstones the call table holds 10,100 rows, and
// the segment table holds 10,000 × 200 = 2,000,000 rows; libraryIsComplete checks both counts.
constexpr int callCount = 10000;
constexpr int segmentsPerCall = 200;
// Rows n = 10,000 to 10,099 of the generation loop are written with deleted = 1 and get no note,
// segments or attendees.
constexpr int tombstoneCount = 100;
// Used by measureFinalize and emitCliFinalize, so the timed finalize and the SQL written for the
// shell carry the same number of segments.
constexpr int finalizeSegments = 2000;
// Kept in the library's user_version: a library written by an older version of this program is
// written again.
constexpr int libraryVersion = 2;
// A word said in three calls only, and one said in 300 calls (once in each).
constexpr char rareWord[] = "ornitorinco";
// Every index is below callCount, so each lands on a live call. generateLibrary appends the word
// to that call's segment 100 (segmentsPerCall / 2).
constexpr std::array<int, 3> callsWithRareWord{137, 4242, 9001};
constexpr char commonWord[] = "pappagallo";
// True for n = 7, 40, 73, … up to 33 × 299 + 7 = 9,874, which is 300 values, one per block of 33.
// For example, n = 40 gives 40 % 33 = 7 and 40 / 33 = 1, so the word goes into segment 40 % 200 =
// 40 of call 40.
bool saysCommonWord(int n) {
    return n < callCount && n % 33 == 7 && n / 33 < 300;
}
// The calls loadCall cycles through; cli-floor.sh picks the same ones.
constexpr char sampleSql[] = "SELECT id FROM call WHERE deleted = 0 AND rowid % 150 = 0 LIMIT 64";

// An unset or empty variable falls back to the file in the system temp directory.
QString libraryPath() {
    const QString path = qEnvironmentVariable("NOLARI_BENCH_LIBRARY");
    return path.isEmpty() ? QDir::temp().filePath(QStringLiteral("nolari-bench-library.sqlite")) : path;
}

// The copy brought up to date: "<name>-indexed.sqlite" beside the library.
QString indexedLibraryPath() {
    // Example: /tmp/nolari-bench-library.sqlite gives completeBaseName "nolari-bench-library" and
    // suffix "sqlite", so the result is /tmp/nolari-bench-library-indexed.sqlite.
    const QFileInfo info(libraryPath());
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-indexed.") + info.suffix());
}

// Spoken Italian of business calls, put together from a few hundred phrases.
class ItalianText {
public:
    // The whole text depends only on the seed and on the order of calls. With one seed on one
    // standard library, the same sequence of calls gives the same words.
    explicit ItalianText(unsigned seed) : m_random(seed) {}

    // Builds an optional filler (30%), then opener, verb and object, then an optional complement
    // (70%), and ends with '?' 15% of the time or '.' otherwise. Each chance and pick takes one
    // draw, so reordering these steps changes every later text made from the same seed.
    QString sentence() {
        QString text;
        if (chance(30))
            text += pick(fillers) + QStringLiteral(", ");
        text += pick(openers) + u' ' + pick(verbs) + u' ' + pick(objects);
        if (chance(70))
            text += u' ' + pick(complements);
        text += chance(15) ? u'?' : u'.';
        // The text is never empty at this point, because an opener is always appended. The
        // character uppercased is the first letter of the filler or, when there is none, of the
        // opener.
        text[0] = text[0].toUpper();
        return text;
    }

    // One sentence, and a second one 55% of the time.
    QString segment() {
        QString text = sentence();
        if (chance(55))
            text += u' ' + sentence();
        return text;
    }

    QString title(const QDateTime& start) {
        // number(4) yields 0 to 3; the default branch takes 3, so each title form comes up a
        // quarter of the time.
        switch (number(4)) {
        case 0:
            return QStringLiteral("Call del ") + start.toString(QStringLiteral("dd/MM/yyyy"));
        case 1:
            return QStringLiteral("Riunione con ") + pick(names);
        case 2:
            return QStringLiteral("Standup ") + pick(teams);
        default:
            return QStringLiteral("Demo per ") + pick(clients);
        }
    }

    QString roughNotes() {
        QString text;
        // 2 + number(5) gives 2 to 6 bullet lines, each an object and a complement.
        for (int i = 0, n = 2 + number(5); i < n; ++i)
            text += QStringLiteral("- ") + pick(objects) + u' ' + pick(complements) + u'\n';
        return text;
    }

    // Markdown with a summary of two sentences, 2 to 4 decisions and 1 to 3 next steps in checkbox
    // form.
    QString enhancedNotes() {
        QString text = QStringLiteral("## Sintesi\n") + sentence() + u' ' + sentence() +
                       QStringLiteral("\n\n## Decisioni\n");
        for (int i = 0, n = 2 + number(3); i < n; ++i)
            text += QStringLiteral("- ") + sentence() + u'\n';
        text += QStringLiteral("\n## Prossimi passi\n");
        for (int i = 0, n = 1 + number(3); i < n; ++i)
            text += QStringLiteral("- [ ] ") + pick(names) + QStringLiteral(": ") + pick(objects) + u'\n';
        return text;
    }

    QStringList attendees() {
        QStringList list;
        // Between 0 and 4 names, drawn with replacement, so a call can list the same attendee
        // twice or none at all.
        for (int i = 0, n = number(5); i < n; ++i)
            list.append(pick(names));
        return list;
    }

    // Uniform over [0, below - 1]. below must be at least 1 for the range to be valid.
    int number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    // chance(30) is true when the draw over 0..99 is one of the 30 values 0..29.
    bool chance(int percent) { return number(100) < percent; }

private:
    // N is deduced from the array, so each list's length bounds its own draw.
    template <size_t N> QString pick(const std::array<const char*, N>& words) {
        return QString::fromUtf8(words[size_t(number(int(N)))]);
    }

    static constexpr std::array<const char*, 12> fillers{"allora",  "cioè",     "diciamo", "esatto",
                                                         "va bene", "perfetto", "sì",      "no, aspetta",
                                                         "ok",      "guarda",   "senti",   "in pratica"};
    static constexpr std::array<const char*, 16> openers{
        "noi",          "il cliente",         "Marco",     "la squadra vendite", "il fornitore", "voi",
        "secondo me",   "il responsabile IT", "Giulia",    "l'ufficio acquisti", "il team",      "io",
        "la direzione", "il consulente",      "lo studio", "il nostro partner"};
    static constexpr std::array<const char*, 16> verbs{"dovremmo rivedere",
                                                       "ha confermato",
                                                       "propone di spostare",
                                                       "vorrebbe chiudere",
                                                       "sta ancora valutando",
                                                       "non ha ricevuto",
                                                       "può anticipare",
                                                       "deve approvare",
                                                       "chiede di ridurre",
                                                       "ha già firmato",
                                                       "aspetta",
                                                       "si occupa di",
                                                       "preferisce rinviare",
                                                       "ha sollevato dubbi su",
                                                       "vuole capire meglio",
                                                       "ci manda"};
    static constexpr std::array<const char*, 20> objects{"il preventivo",
                                                         "la consegna",
                                                         "il contratto quadro",
                                                         "le tempistiche del progetto",
                                                         "la demo di giovedì",
                                                         "l'integrazione con il gestionale",
                                                         "il budget del trimestre",
                                                         "la fattura di marzo",
                                                         "i requisiti tecnici",
                                                         "la migrazione dei dati",
                                                         "il piano di formazione",
                                                         "lo sconto sul volume",
                                                         "la proposta commerciale",
                                                         "il rinnovo della licenza",
                                                         "l'accesso al portale",
                                                         "il report mensile",
                                                         "la riunione con il legale",
                                                         "le specifiche dell'interfaccia",
                                                         "il listino aggiornato",
                                                         "la prova gratuita"};
    static constexpr std::array<const char*, 16> complements{"entro fine mese",
                                                             "prima della riunione di lunedì",
                                                             "con il team tecnico",
                                                             "per il secondo trimestre",
                                                             "senza costi aggiuntivi",
                                                             "appena possibile",
                                                             "dopo le ferie",
                                                             "insieme all'amministrazione",
                                                             "per tutte le sedi",
                                                             "nella prossima versione",
                                                             "entro venerdì",
                                                             "a condizione che il prezzo resti fermo",
                                                             "come d'accordo la volta scorsa",
                                                             "se il cliente è d'accordo",
                                                             "nel primo rilascio",
                                                             "per l'anno prossimo"};
    static constexpr std::array<const char*, 20> names{
        "Anna Rossi",    "Bruno Bianchi",    "Carla Esposito", "Davide Romano",  "Elena Colombo",
        "Fabio Ricci",   "Giulia Marino",    "Luca Greco",     "Marta Bruno",    "Nicola Gallo",
        "Paola Conti",   "Roberto De Luca",  "Sara Mancini",   "Stefano Costa",  "Teresa Giordano",
        "Umberto Rizzo", "Valeria Lombardi", "Zeno Moretti",   "Irene Barbieri", "Omar Fontana"};
    static constexpr std::array<const char*, 6> teams{"prodotto",    "vendite",   "supporto",
                                                      "piattaforma", "marketing", "amministrazione"};
    static constexpr std::array<const char*, 8> clients{
        "Ferretti S.p.A.", "Lumen Srl",    "Officine Bassi", "Nordest Logistica",
        "Studio Vela",     "Alba Energia", "Cantina Sorì",   "Tessiture Riva"};

    // One generator shared by every method; all texts of an ItalianText come from this single
    // stream of draws.
    std::mt19937 m_random;
};

// Each of the two speakers keeps its own clock, which every segment of that speaker advances by
// 1,500 to 10,499 ms. Each speaker's startMs therefore rises, but the merged list is not sorted by
// time. For example, if speaker 1 goes first and draws 4,000, it reaches 5,500; speaker 0 then
// draws 200 and its segment starts at 1,700.
QList<TranscriptSegment> makeSegments(ItalianText& text, const QUuid& callID, int count) {
    QList<TranscriptSegment> segments;
    segments.reserve(count);
    qint64 at[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        const int speaker = text.number(2);
        at[speaker] += 1500 + text.number(9000);
        segments.append(TranscriptSegment{newUuid(), callID, speaker ? Speaker::remote : Speaker::me,
                                          text.segment(), at[speaker], true});
    }
    return segments;
}

// Reads the first column of the first row as text and converts it to an integer. A NULL becomes an
// empty string and converts to 0.
qint64 count(DbQueue& queue, const char* sql) {
    return queue.read([&](Db& db) { return db.fetchTexts(sql).front().value_or(QString()).toLongLong(); });
}

// Checks user_version, 10,100 call rows and 2,000,000 segment rows. Any exception while opening or
// reading counts as incomplete, so the library is written again.
bool libraryIsComplete(const QString& path) {
    if (!QFile::exists(path))
        return false;
    try {
        auto queue = DbQueue::open(path);
        return count(*queue, "PRAGMA user_version") == libraryVersion &&
               count(*queue, "SELECT count(*) FROM call") == callCount + tombstoneCount &&
               count(*queue, "SELECT count(*) FROM segment") == qint64(callCount) * segmentsPerCall;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the library with the store's own row encodings, many calls per transaction, at the
// schema before the search index.
void generateLibrary(const QString& path) {
    QFile::remove(path);
    std::fprintf(stderr, "[Nolari] store_bench: writing %d calls x %d segments to %s\n", callCount,
                 segmentsPerCall, qPrintable(path));
    auto queue = DbQueue::open(path);
    // Stops the schema at "v5", before the search index, so that the later migration of the copy
    // has the index to build.
    NolariDatabase::migrator(nowUtc).migrate(*queue, QStringLiteral("v5"));
    // Set outside a transaction on this connection only. If the write is interrupted, user_version
    // is never stored, so the half-written file fails libraryIsComplete and is regenerated.
    queue->withoutTransaction([](Db& db) { db.executeScript("PRAGMA synchronous = OFF"); });
    // A fixed seed makes every regeneration write the same texts; only the UUIDs and the
    // timestamps from nowUtc differ.
    ItalianText text(20260301);
    QStringList folders;
    queue->write([&](Db& db) {
        // Twelve folders, created before the calls so that calls can point at them.
        for (int i = 0; i < 12; ++i) {
            folders.append(uuidText(newUuid()));
            db.execute("INSERT INTO folder (id, name, createdAt) VALUES (?, ?, ?)",
                       {folders.back(), QStringLiteral("Cartella %1").arg(i + 1), nowUtc()});
        }
    });

    // Call n starts n × 9,000 s after this time plus up to 3,599 s, and lasts 900 to 4,499 s. The
    // jitter and the duration add up to at most 8,098 s, under the 9,000 s spacing, so no two
    // calls overlap.
    const QDateTime first(QDate(2023, 1, 9), QTime(8, 0), Qt::UTC);
    constexpr int batch = 100;
    // 100 calls per write transaction; 10,100 rows take 101 transactions, and std::min trims the
    // last batch.
    for (int start = 0; start < callCount + tombstoneCount; start += batch) {
        queue->write([&](Db& db) {
            for (int n = start; n < std::min(start + batch, callCount + tombstoneCount); ++n) {
                const bool tombstone = n >= callCount;
                const QUuid id = newUuid();
                const QString callID = uuidText(id);
                const QDateTime startedAt = first.addSecs(qint64(n) * 9000 + text.number(3600));
                const QDateTime endedAt = startedAt.addSecs(900 + text.number(3600));
                // About 60% of calls get one of the twelve folders; the rest keep a NULL folderID.
                const std::optional<QString> folder =
                    text.chance(60) ? std::optional(folders[text.number(int(folders.size()))]) : std::nullopt;
                db.execute("INSERT INTO call (id, title, startedAt, endedAt, folderID, updatedAt, deleted) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {callID, text.title(startedAt), startedAt, endedAt, folder, endedAt.addSecs(120),
                            tombstone});
                // Tombstones stop here: they exist only as call rows.
                if (tombstone)
                    continue;
                // Every live call gets a note; about 85% of notes also get enhanced text, and the
                // rest store NULL.
                db.execute("INSERT INTO note (id, callID, rawBullets, enhanced) VALUES (?, ?, ?, ?)",
                           {uuidText(newUuid()), callID, text.roughNotes(),
                            text.chance(85) ? std::optional(text.enhancedNotes()) : std::nullopt});
                QList<TranscriptSegment> segments = makeSegments(text, id, segmentsPerCall);
                // The added sentence carries the term searched as word_in_3_calls.
                if (std::find(callsWithRareWord.begin(), callsWithRareWord.end(), n) !=
                    callsWithRareWord.end())
                    segments[segmentsPerCall / 2].text += QStringLiteral(" Come l'") +
                                                          QLatin1String(rareWord) +
                                                          QStringLiteral(" del logo, insomma.");
                // n % segmentsPerCall spreads the word over different segment positions in the 300
                // calls.
                if (saysCommonWord(n))
                    segments[n % segmentsPerCall].text += QStringLiteral(" Come il ") +
                                                          QLatin1String(commonWord) +
                                                          QStringLiteral(" verde della demo.");
                for (const auto& segment : segments) {
                    // Rows go in through plain SQL with isFinal true, and the speaker is written
                    // through rawValue.
                    db.execute("INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) "
                               "VALUES (?, ?, ?, ?, ?, ?)",
                               {uuidText(segment.id), callID, rawValue(segment.speaker), segment.text,
                                segment.startMs, true});
                }
                // text.attendees() draws from the same stream, so its place after the segments is
                // part of what the seed reproduces.
                for (const auto& name : text.attendees()) {
                    db.execute("INSERT INTO call_attendee (id, callID, name) VALUES (?, ?, ?)",
                               {uuidText(newUuid()), callID, name});
                }
            }
        });
    }
    // ANALYZE gathers statistics for the query planner. user_version is written last, so only a
    // fully written library passes libraryIsComplete.
    queue->withoutTransaction([](Db& db) {
        db.executeScript("ANALYZE");
        db.executeScript("PRAGMA user_version = " + std::to_string(libraryVersion));
    });
}

void ensureLibrary() {
    if (!libraryIsComplete(libraryPath()))
        generateLibrary(libraryPath());
}

// The bytes of the file's pages in use: its size less the free pages that deleted rows left
// (the benchmarks add and remove calls).
qint64 sizeInUse(const QString& path) {
    // Example: 100,000 pages, of which 5,000 are free, at 4,096 bytes each give 95,000 × 4,096 =
    // 389,120,000 bytes.
    auto queue = DbQueue::open(path);
    return queue->read([](Db& db) {
        qint64 pages = 0;
        qint64 free = 0;
        qint64 pageSize = 0;
        db.forEachRow("SELECT page_count, freelist_count, page_size FROM pragma_page_count(), "
                      "pragma_freelist_count(), pragma_page_size()",
                      {}, [&](const SqlRow& row) {
                          pages = row.integer(0);
                          free = row.integer(1);
                          pageSize = row.integer(2);
                      });
        return (pages - free) * pageSize;
    });
}

// What the migration to the current schema took on the copy, in seconds, and the bytes in use
// in the file before and after.
struct Migration {
    double seconds = 0;     // the opening, which creates the index empty
    double fillSeconds = 0; // the index filled with the rows already stored
    qint64 sizeBefore = 0;
    qint64 sizeAfter = 0;
};

// Copies the library and brings the copy up to date (the index is built); the copy is closed,
// so its log is folded back into the file before its size is taken.
Migration migrateCopy() {
    // Removes the target and its -wal and -shm files. QFile::copy does not overwrite an existing
    // file, and a log left beside a fresh copy with the same name would be read back into it.
    ensureLibrary();
    const QString target = indexedLibraryPath();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(target + suffix);
    if (!QFile::copy(libraryPath(), target)) {
        std::fprintf(stderr, "[Nolari] store_bench: cannot copy the library to %s\n", qPrintable(target));
        std::exit(1);
    }
    Migration migration;
    // Measured on the copy before it is opened as a repository, so this is the size at the
    // pre-index schema.
    migration.sizeBefore = sizeInUse(target);
    QElapsedTimer timer;
    timer.start();
    {
        // Opening the repository runs the migration, so the timer covers the opening alone. The
        // block closes the repository before the size is taken after it.
        auto repo = CallRepository::onDisk(target);
        migration.seconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        // A failure ends the whole process with status 1, because no later benchmark can run
        // without the index.
        if (!repo->fillSearchIndexToEnd()) {
            std::fprintf(stderr, "[Nolari] store_bench: the search index could not be built\n");
            std::exit(1);
        }
        migration.fillSeconds = double(timer.nsecsElapsed()) / 1e9;
    }
    // Taken only after the repository above has been destroyed.
    migration.sizeAfter = sizeInUse(target);
    return migration;
}

// Shared by BM_MigrateToIndex and library(). When the benchmark has already migrated the copy,
// library() opens that copy rather than migrating again.
std::optional<Migration>& lastMigration() {
    static std::optional<Migration> migration;
    return migration;
}

// The indexed copy, migrated in this run.
CallRepository& library() {
    // Initialized once, on the first call. Later calls return the same repository for the rest of
    // the run.
    static std::unique_ptr<CallRepository> repo = [] {
        if (!lastMigration())
            lastMigration() = migrateCopy();
        return CallRepository::onDisk(indexedLibraryPath());
    }();
    return *repo;
}

// The library as it was before the index, for the figures of that schema.
DbQueue& plainLibrary() {
    // This opens the pre-index library itself, not a copy. BM_Finalize2000SegmentsBeforeIndex
    // writes to it and then deletes the calls it added.
    static std::unique_ptr<DbQueue> queue = [] {
        ensureLibrary();
        return DbQueue::open(libraryPath());
    }();
    return *queue;
}

// Each call id listed by sampleSql: live calls whose rowid is a multiple of 150, at most 64 of
// them.
QList<QUuid> sampleCalls() {
    QList<QUuid> ids;
    library().dbQueue().read([&](Db& db) {
        for (const auto& text : db.fetchTexts(sampleSql))
            ids.append(*parseUuid(*text));
    });
    return ids;
}

// The identifiers of the calls a statement lists.
QStringList fetchIds(Db& db, std::string_view sql, const SqlArguments& arguments) {
    QStringList ids;
    // Looks up the column named "id" in each row, so statements can list their columns in any
    // order.
    db.forEachRow(sql, arguments, [&](const SqlRow& row) { ids.append(row.text(row.column("id"))); });
    return ids;
}

// Builds Call values that hold only the id. These are handed to SearchIndex::findCalls as its
// fetch function, so the plan costs leave out loading whole calls.
QList<Call> fetchIdCalls(Db& db, std::string_view sql, const SqlArguments& arguments) {
    QList<Call> calls;
    for (const QString& id : fetchIds(db, sql, arguments))
        calls.append(Call{*parseUuid(id), {}, {}, {}});
    return calls;
}

// The search as the store ran it before the index: LIKE over every title, note and segment.
QStringList likeScan(DbQueue& queue, const QString& term) {
    // The term goes through SearchIndex::escapeLike and is bound as the only argument of
    // scanStatement.
    const QString pattern = SearchIndex::escapeLike(term);
    return queue.read([&](Db& db) { return fetchIds(db, SearchIndex::scanStatement, {pattern}); });
}

struct Term {
    const char* label;
    const char* text;
};
// What the library window meets as the user types: words said nowhere, in a few calls, in a few
// hundred and everywhere, and the two-character starts of words.
constexpr std::array<Term, 13> terms{{
    {"word_in_no_call", "xilofonista"},
    {"phrase_in_no_call", "preventivo della riunione"},
    {"word_in_3_calls", rareWord},
    {"word_in_300_calls", commonWord},
    {"title_word_in_300_calls", "tessiture"},
    {"word_in_every_call", "preventivo"},
    {"3_chars_in_every_call", "che"},
    {"upper_case_accented_word_in_no_call", "GIOVEDÌ"},
    {"phrase_of_common_words", "il contratto quadro"},
    {"1_char_in_no_call", "x"},
    {"2_chars_in_no_call", "zq"},
    {"2_chars_in_no_call_wk", "wk"},
    {"2_chars_in_every_call", "ch"},
}};

// Nearest rank. For 40 values and share 0.95, ceil(38) = 38, which reads index 37. For 5 values
// and share 0.5, ceil(2.5) = 3, which reads index 2, the median. std::max keeps a share of 0 on
// the first element.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

// One search per iteration, many repetitions: the aggregates give its p50 (median) and p95.
void searchBenchmark(benchmark::State& state, const Term& term, bool withIndex) {
    // The first call to library() may run the whole migration; it happens here, before the timed
    // loop.
    auto& repo = library();
    const QString text = QString::fromUtf8(term.text);
    qsizetype found = 0;
    // Each repetition runs a single iteration (Iterations(1)), so one timing is one search.
    for (auto _ : state) {
        if (withIndex) {
            const auto calls = repo.searchCalls(text);
            found = calls.size();
            benchmark::DoNotOptimize(calls);
        } else {
            const auto ids = likeScan(repo.dbQueue(), text);
            found = ids.size();
            benchmark::DoNotOptimize(ids);
        }
    }
    // The result count of the last search, so the index and LIKE results for a term can be
    // compared.
    state.counters["calls"] = double(found);
}

void registerSearchBenchmarks() {
    for (const Term& term : terms) {
        // Thirteen terms, each with a LIKE and an index run, make 26 benchmarks.
        for (const bool withIndex : {false, true}) {
            const std::string name =
                std::string("BM_Search/") + term.label + (withIndex ? "/index" : "/like");
            // 40 repetitions with the index and 15 with LIKE. Only the aggregates are printed, p95
            // among them, computed by percentile.
            benchmark::RegisterBenchmark(name.c_str(), searchBenchmark, term, withIndex)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(withIndex ? 40 : 15)
                ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
                ->ReportAggregatesOnly(true);
        }
    }
}

// Copies the library as it was before the index and migrates the copy: the time of the
// migration alone (the opening), the filling of the index as `fill_s`, the file's size before
// and after.
void BM_MigrateToIndex(benchmark::State& state) {
    // With UseManualTime, the reported time is migration.seconds only: copying, filling and
    // measuring sizes are left out.
    Migration migration;
    for (auto _ : state) {
        migration = migrateCopy();
        state.SetIterationTime(migration.seconds);
    }
    state.counters["fill_s"] = migration.fillSeconds;
    // Stored so that library() reuses this copy and does not migrate once more.
    lastMigration() = migration;
    state.counters["size_before_MB"] = double(migration.sizeBefore) / 1e6;
    state.counters["size_after_MB"] = double(migration.sizeAfter) / 1e6;
}

void BM_AllCalls(benchmark::State& state) {
    auto& repo = library();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto calls = repo.allCalls();
        found = calls.size();
        benchmark::DoNotOptimize(calls);
    }
    state.counters["calls"] = double(found);
}

void BM_LoadCall(benchmark::State& state) {
    auto& repo = library();
    const QList<QUuid> ids = sampleCalls();
    qsizetype next = 0;
    for (auto _ : state) {
        // Cycles through the sample: with 64 ids, iteration 64 returns to the first one.
        const auto loaded = repo.loadCall(ids[next++ % ids.size()]);
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_CallsForSync(benchmark::State& state) {
    auto& repo = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.callsForSync());
}

// At each iteration a new call is written by `create` (not timed) and finalized by `finalize`
// with 2,000 new segments; the calls are removed afterwards so that the library keeps its size.
void measureFinalize(
    benchmark::State& state, DbQueue& queue, const std::function<void(const Call&)>& create,
    const std::function<void(const Call&, const Note&, const QList<TranscriptSegment>&)>& finalize) {
    // Seed 7 and the draw order used here, roughNotes then makeSegments, match emitCliFinalize.
    // The nth iteration therefore gets the same note and segment texts as the nth call written for
    // the shell.
    ItalianText text(7);
    QList<QUuid> created;
    for (auto _ : state) {
        // Creating the call and generating 2,000 segments happen with the clock stopped; only
        // finalize is timed.
        state.PauseTiming();
        const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        const Call call{newUuid(), QStringLiteral("Call del 02/03/2026"), start, std::nullopt};
        create(call);
        created.append(call.id);
        const Note note{newUuid(), call.id, text.roughNotes(), std::nullopt};
        const QList<TranscriptSegment> segments = makeSegments(text, call.id, finalizeSegments);
        state.ResumeTiming();

        // The call given to finalize is the one returned by call.ended, with an end one hour after
        // its start.
        finalize(call.ended(start.addSecs(3600)), note, segments);
    }
    // All created calls are deleted by id in one transaction after the loop, so the delete is
    // never timed.
    queue.write([&](Db& db) {
        for (const auto& id : created)
            db.execute("DELETE FROM call WHERE id = ?", {uuidText(id)});
    });
}

void BM_Finalize2000Segments(benchmark::State& state) {
    auto& repo = library();
    measureFinalize(
        state, repo.dbQueue(), [&](const Call& call) { repo.createCall(call); },
        [&](const Call& call, const Note& note, const QList<TranscriptSegment>& segments) {
            // The store's own finalize on the indexed copy.
            repo.finalize(call, note, segments);
        });
}

// The statements finalize sent before the index, on the library as it was: the call updated,
// the note and each segment saved (an UPDATE by key, then an INSERT when it changed no row).
void legacySave(Db& db, std::string_view update, std::string_view insert, const SqlArguments& values) {
    // values carry the key first, but the UPDATE statements bind it last. For example, {id,
    // callID, text} becomes {callID, text, id}. When no row has that id, changes() is 0 and the
    // INSERT runs with the original order.
    SqlArguments keyLast(values.begin() + 1, values.end());
    keyLast.push_back(values.front());
    db.execute(update, keyLast);
    if (db.changes() == 0)
        db.execute(insert, values);
}

void legacyFinalize(DbQueue& queue, const Call& call, const Note& note,
                    const QList<TranscriptSegment>& segments) {
    queue.write([&](Db& db) {
        const QString callID = uuidText(call.id);
        // Only the call's columns are updated here; its row was inserted by the create step.
        db.execute("UPDATE call SET title = ?, startedAt = ?, endedAt = ?, updatedAt = ? WHERE id = ?",
                   {call.title, call.startedAt, call.endedAt, nowUtc(), callID});
        legacySave(db, R"(UPDATE "note" SET "callID" = ?, "rawBullets" = ?, "enhanced" = ? WHERE "id" = ?)",
                   R"(INSERT INTO "note" ("id", "callID", "rawBullets", "enhanced") VALUES (?, ?, ?, ?))",
                   {uuidText(note.id), callID, note.rawBullets, note.enhanced});
        for (const auto& segment : segments) {
            legacySave(
                db,
                R"(UPDATE "segment" SET "callID" = ?, "speaker" = ?, "text" = ?, "startMs" = ?, "isFinal" = ? WHERE "id" = ?)",
                R"(INSERT INTO "segment" ("id", "callID", "speaker", "text", "startMs", "isFinal") VALUES (?, ?, ?, ?, ?, ?))",
                {uuidText(segment.id), callID, rawValue(segment.speaker), segment.text, segment.startMs,
                 segment.isFinal});
        }
    });
}

// The same finalize on the library without the index, in the journal mode the store used before
// (argument 0: rollback journal) and in the one it uses now (1: write-ahead log).
void BM_Finalize2000SegmentsBeforeIndex(benchmark::State& state) {
    // The journal mode is set before measureFinalize starts. state.range(0) is the Arg given at
    // registration, 0 or 1.
    auto& queue = plainLibrary();
    queue.withoutTransaction([&](Db& db) {
        db.executeScript(state.range(0) == 0 ? "PRAGMA journal_mode = DELETE" : "PRAGMA journal_mode = WAL");
    });
    measureFinalize(
        state, queue,
        [&](const Call& call) {
            // Inserts the call as the create step: no end, no folder, not deleted.
            queue.write([&](Db& db) {
                db.execute("INSERT INTO call (id, title, startedAt, endedAt, folderID, updatedAt, deleted) "
                           "VALUES (?, ?, ?, NULL, NULL, ?, 0)",
                           {uuidText(call.id), call.title, call.startedAt, nowUtc()});
            });
        },
        [&](const Call& call, const Note& note, const QList<TranscriptSegment>& segments) {
            legacyFinalize(queue, call, note, segments);
        });
}

// One iteration with manual time, because each migration copies and rebuilds the whole library.
BENCHMARK(BM_MigrateToIndex)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();
// Runs for at least two seconds of iterations.
BENCHMARK(BM_AllCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CallsForSync)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Forty iterations create and later delete forty calls.
BENCHMARK(BM_Finalize2000Segments)->Unit(benchmark::kMillisecond)->Iterations(40);
// Arg(0) and Arg(1) register two runs, rollback journal first and write-ahead log second.
BENCHMARK(BM_Finalize2000SegmentsBeforeIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

// Each plan's time (median of five) and work (virtual-machine steps) per term on the indexed
// library, with the number of segments that hold every trigram of the term: the figures the
// plan choice in SearchIndex::Tuning is set from.
void printPlanCosts() {
    auto& repo = library();
    // Each plan overrides some SearchIndex::Tuning fields with this value or with 0 and keeps the
    // defaults for the rest. "store" uses the defaults, and "scan" runs likeScan instead.
    constexpr qint64 huge = std::numeric_limits<qint64>::max() / 2;
    const struct {
        const char* name;
        std::optional<SearchIndex::Tuning> tuning; // none: the LIKE scan
    } plans[] = {
        {"store", SearchIndex::Tuning()},
        {"indexed", SearchIndex::Tuning{.minCandidateLimit = huge}},
        {"per-call",
         SearchIndex::Tuning{.minCandidateLimit = 0, .candidateShare = huge, .minPerCallBudget = huge}},
        {"scan", std::nullopt},
    };
    qint64 checks = 0;
    // The check only counts its calls and always returns false, so no statement is stopped; the
    // count is printed as the work of each run.
    repo.dbQueue().setStopCheck([&] {
        ++checks;
        return false;
    });
    std::printf("%-26s %-9s %10s %12s %7s %11s\n", "term", "plan", "ms", "kilo-steps", "calls", "candidates");
    for (const Term& term : terms) {
        const QString text = QString::fromUtf8(term.text);
        // Each trigram is quoted and they are joined with AND, so "che" gives the match "\"che\"".
        // When trigrams returns none, candidates stays -1.
        const QByteArrayList trigrams = SearchIndex::trigrams(text);
        qint64 candidates = -1;
        if (!trigrams.isEmpty()) {
            QString match;
            for (const QByteArray& trigram : trigrams)
                match += (match.isEmpty() ? QString() : QStringLiteral(" AND ")) + u'"' +
                         QString::fromUtf8(trigram) + u'"';
            candidates = repo.dbQueue().read([&](Db& db) {
                return db.fetchTexts("SELECT count(*) FROM segment_fts WHERE segment_fts MATCH ?", {match})
                    .front()
                    ->toLongLong();
            });
        }
        for (const auto& plan : plans) {
            std::vector<double> times;
            qsizetype found = 0;
            // Five runs per plan; percentile(times, 0.5) reads the third smallest time.
            for (int i = 0; i < 5; ++i) {
                checks = 0;
                QElapsedTimer timer;
                timer.start();
                if (plan.tuning) {
                    found = repo.dbQueue()
                                .read([&](Db& db) {
                                    return SearchIndex::findCalls(db, text, fetchIdCalls, *plan.tuning);
                                })
                                .size();
                } else {
                    found = likeScan(repo.dbQueue(), text).size();
                }
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            std::printf("%-26s %-9s %10.2f %12lld %7lld %11lld\n", term.label, plan.name,
                        percentile(times, 0.5), qlonglong(checks), qlonglong(found), qlonglong(candidates));
        }
    }
    // The check captures the local checks by reference, so it is cleared before this function
    // returns.
    repo.dbQueue().setStopCheck({});
}

// Quotes text as an SQL literal by doubling each single quote: l'accesso becomes 'l''accesso'.
QString sqlText(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The statements finalize sends for `reps` new calls of 2,000 segments, as SQL text for the
// sqlite3 shell: "save" is an UPDATE by key followed by an INSERT when it changed no row.
void emitCliFinalize(const QString& dir, int reps) {
    // Same seed and same draw order as measureFinalize, so these statements carry the texts the
    // benchmark finalized.
    ItalianText text(7);
    QFile setup(dir + QStringLiteral("/finalize-setup.sql"));
    QFile body(dir + QStringLiteral("/finalize.sql"));
    QFile cleanup(dir + QStringLiteral("/finalize-cleanup.sql"));
    // If any of the three files cannot be opened, the process ends with status 1.
    if (!setup.open(QIODevice::WriteOnly) || !body.open(QIODevice::WriteOnly) ||
        !cleanup.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "[Nolari] store_bench: cannot write to %s\n", qPrintable(dir));
        std::exit(1);
    }
    QTextStream s(&setup);
    QTextStream f(&body);
    QTextStream c(&cleanup);
    // All the call rows of the setup go in one transaction.
    s << "BEGIN IMMEDIATE;\n";
    c << "PRAGMA foreign_keys = ON;\nBEGIN IMMEDIATE;\n";
    const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    // Dates go through databaseDateText and then sqlText, so they reach the shell as the literal
    // text the store writes.
    const QString startText = sqlText(databaseDateText(start));
    for (int r = 0; r < reps; ++r) {
        const QUuid callID = newUuid();
        const QString id = sqlText(uuidText(callID));
        s << "INSERT INTO \"call\" (\"id\", \"title\", \"startedAt\", \"endedAt\", \"folderID\", "
             "\"updatedAt\", "
             "\"deleted\") VALUES ("
          << id << ", 'Call del 02/03/2026', " << startText << ", NULL, NULL, " << startText << ", 0);\n";
        c << "DELETE FROM call WHERE id = " << id << ";\n";

        // Each repetition is its own transaction, matching one write of legacyFinalize.
        f << "BEGIN IMMEDIATE;\n";
        f << "UPDATE call SET title = 'Call del 02/03/2026', startedAt = " << startText
          << ", endedAt = " << sqlText(databaseDateText(start.addSecs(3600)))
          << ", updatedAt = " << sqlText(databaseDateText(nowUtc())) << " WHERE id = " << id << ";\n";
        const QString noteID = sqlText(uuidText(newUuid()));
        const QString rough = sqlText(text.roughNotes());
        f << "UPDATE \"note\" SET \"callID\" = " << id << ", \"rawBullets\" = " << rough
          << ", \"enhanced\" = NULL WHERE \"id\" = " << noteID << ";\n";
        // changes() reports the rows changed by the UPDATE just before, so INSERT … SELECT … WHERE
        // changes() = 0 inserts only when that UPDATE matched no row, as legacySave does.
        f << "INSERT INTO \"note\" (\"id\", \"callID\", \"rawBullets\", \"enhanced\") SELECT " << noteID
          << ", " << id << ", " << rough << ", NULL WHERE changes() = 0;\n";
        for (const auto& segment : makeSegments(text, callID, finalizeSegments)) {
            const QString segmentID = sqlText(uuidText(segment.id));
            // The columns after the id, shared by the segment's INSERT; isFinal is written as 1.
            const QString values = id + QStringLiteral(", ") + sqlText(rawValue(segment.speaker)) +
                                   QStringLiteral(", ") + sqlText(segment.text) + QStringLiteral(", ") +
                                   QString::number(segment.startMs) + QStringLiteral(", 1");
            f << "UPDATE \"segment\" SET \"callID\" = " << id
              << ", \"speaker\" = " << sqlText(rawValue(segment.speaker))
              << ", \"text\" = " << sqlText(segment.text) << ", \"startMs\" = " << segment.startMs
              << ", \"isFinal\" = 1 WHERE \"id\" = " << segmentID << ";\n";
            // As for the note, the INSERT runs only when the UPDATE above changed nothing.
            f << "INSERT INTO \"segment\" (\"id\", \"callID\", \"speaker\", \"text\", \"startMs\", "
                 "\"isFinal\") "
                 "SELECT "
              << segmentID << ", " << values << " WHERE changes() = 0;\n";
        }
        // Closes the transaction of this repetition.
        f << "COMMIT;\n";
    }
    s << "COMMIT;\n";
    c << "COMMIT;\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString emitFlag = QStringLiteral("--emit-cli-finalize=");
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // Checked before --plan-costs, so with both flags only the finalize files are written, for
        // 10 calls.
        if (argument.startsWith(emitFlag)) {
            emitCliFinalize(argument.mid(emitFlag.size()), 10);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        // Both options return before benchmark::Initialize, so their arguments never reach the
        // benchmark library's parser.
        if (QByteArray(argv[i]) == "--plan-costs") {
            printPlanCosts();
            return 0;
        }
    }
    // Writes the library, if needed, before the benchmarks run.
    ensureLibrary(); // written before any timing starts
    registerSearchBenchmarks();
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library does not know makes the program exit with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
