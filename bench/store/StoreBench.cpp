// Library store benchmark: a library of 10,000 calls with 200 transcript segments each, built
// once into a file, then the store's main reads and a 2,000-segment finalize measured on it.
//
//   build/bench/bench/store/store_bench                      run the benchmarks
//   build/bench/bench/store/store_bench --emit-cli-finalize=DIR
//                                       write the finalize statements for bench/store/cli-floor.sh
//
// The library lives in $NOLARI_BENCH_LIBRARY (default: <temp>/nolari-bench-library.sqlite) and is
// reused while it holds the expected number of rows.
#include "core/Persistence/CallRepository.h"
#include "core/Text/Timestamp.h"
#include "core/Text/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

using namespace nolari;

namespace {

constexpr int callCount = 10000;
constexpr int segmentsPerCall = 200;
constexpr int tombstoneCount = 100;
constexpr int finalizeSegments = 2000;
// A word said in three calls only, and one said in none.
constexpr char rareWord[] = "ornitorinco";
constexpr char absentWord[] = "xilofonista";
constexpr std::array<int, 3> callsWithRareWord{137, 4242, 9001};
// The calls loadCall cycles through; cli-floor.sh picks the same ones.
constexpr char sampleSql[] = "SELECT id FROM call WHERE deleted = 0 AND rowid % 150 = 0 LIMIT 64";

QString libraryPath() {
    const QString path = qEnvironmentVariable("NOLARI_BENCH_LIBRARY");
    return path.isEmpty() ? QDir::temp().filePath(QStringLiteral("nolari-bench-library.sqlite")) : path;
}

// Spoken Italian of business calls, put together from a few hundred phrases.
class ItalianText {
public:
    explicit ItalianText(unsigned seed) : m_random(seed) {}

    QString sentence() {
        QString text;
        if (chance(30))
            text += pick(fillers) + QStringLiteral(", ");
        text += pick(openers) + u' ' + pick(verbs) + u' ' + pick(objects);
        if (chance(70))
            text += u' ' + pick(complements);
        text += chance(15) ? u'?' : u'.';
        text[0] = text[0].toUpper();
        return text;
    }

    QString segment() {
        QString text = sentence();
        if (chance(55))
            text += u' ' + sentence();
        return text;
    }

    QString title(const QDateTime& start) {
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
        for (int i = 0, n = 2 + number(5); i < n; ++i)
            text += QStringLiteral("- ") + pick(objects) + u' ' + pick(complements) + u'\n';
        return text;
    }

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
        for (int i = 0, n = number(5); i < n; ++i)
            list.append(pick(names));
        return list;
    }

    int number(int below) { return std::uniform_int_distribution<int>(0, below - 1)(m_random); }
    bool chance(int percent) { return number(100) < percent; }

private:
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

    std::mt19937 m_random;
};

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

qint64 count(DbQueue& queue, const char* sql) {
    return queue.read([&](Db& db) { return db.fetchTexts(sql).front().value_or(QString()).toLongLong(); });
}

bool libraryIsComplete(const QString& path) {
    if (!QFile::exists(path))
        return false;
    try {
        auto queue = DbQueue::open(path);
        return count(*queue, "SELECT count(*) FROM call") == callCount + tombstoneCount &&
               count(*queue, "SELECT count(*) FROM segment") == qint64(callCount) * segmentsPerCall;
    } catch (const std::exception&) {
        return false;
    }
}

// Writes the library with the store's own row encodings, many calls per transaction.
void generateLibrary(const QString& path) {
    QFile::remove(path);
    std::fprintf(stderr, "[Nolari] store_bench: writing %d calls x %d segments to %s\n", callCount,
                 segmentsPerCall, qPrintable(path));
    CallRepository::onDisk(path); // the schema, through the migrations

    auto queue = DbQueue::open(path);
    queue->withoutTransaction([](Db& db) { db.executeScript("PRAGMA synchronous = OFF"); });
    ItalianText text(20260301);
    QStringList folders;
    queue->write([&](Db& db) {
        for (int i = 0; i < 12; ++i) {
            folders.append(uuidText(newUuid()));
            db.execute("INSERT INTO folder (id, name, createdAt) VALUES (?, ?, ?)",
                       {folders.back(), QStringLiteral("Cartella %1").arg(i + 1), nowUtc()});
        }
    });

    const QDateTime first(QDate(2023, 1, 9), QTime(8, 0), Qt::UTC);
    constexpr int batch = 100;
    for (int start = 0; start < callCount + tombstoneCount; start += batch) {
        queue->write([&](Db& db) {
            for (int n = start; n < std::min(start + batch, callCount + tombstoneCount); ++n) {
                const bool tombstone = n >= callCount;
                const QUuid id = newUuid();
                const QString callID = uuidText(id);
                const QDateTime startedAt = first.addSecs(qint64(n) * 9000 + text.number(3600));
                const QDateTime endedAt = startedAt.addSecs(900 + text.number(3600));
                const std::optional<QString> folder =
                    text.chance(60) ? std::optional(folders[text.number(int(folders.size()))]) : std::nullopt;
                db.execute("INSERT INTO call (id, title, startedAt, endedAt, folderID, updatedAt, deleted) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {callID, text.title(startedAt), startedAt, endedAt, folder, endedAt.addSecs(120),
                            tombstone});
                if (tombstone)
                    continue;
                db.execute("INSERT INTO note (id, callID, rawBullets, enhanced) VALUES (?, ?, ?, ?)",
                           {uuidText(newUuid()), callID, text.roughNotes(),
                            text.chance(85) ? std::optional(text.enhancedNotes()) : std::nullopt});
                QList<TranscriptSegment> segments = makeSegments(text, id, segmentsPerCall);
                if (std::find(callsWithRareWord.begin(), callsWithRareWord.end(), n) !=
                    callsWithRareWord.end())
                    segments[segmentsPerCall / 2].text += QStringLiteral(" Come l'") +
                                                          QLatin1String(rareWord) +
                                                          QStringLiteral(" del logo, insomma.");
                for (const auto& segment : segments) {
                    db.execute("INSERT INTO segment (id, callID, speaker, text, startMs, isFinal) "
                               "VALUES (?, ?, ?, ?, ?, ?)",
                               {uuidText(segment.id), callID, rawValue(segment.speaker), segment.text,
                                segment.startMs, true});
                }
                for (const auto& name : text.attendees()) {
                    db.execute("INSERT INTO call_attendee (id, callID, name) VALUES (?, ?, ?)",
                               {uuidText(newUuid()), callID, name});
                }
            }
        });
    }
    queue->withoutTransaction([](Db& db) { db.executeScript("ANALYZE"); });
}

CallRepository& library() {
    static std::unique_ptr<CallRepository> repo = [] {
        const QString path = libraryPath();
        if (!libraryIsComplete(path))
            generateLibrary(path);
        return CallRepository::onDisk(path);
    }();
    return *repo;
}

QList<QUuid> sampleCalls() {
    QList<QUuid> ids;
    library().dbQueue().read([&](Db& db) {
        for (const auto& text : db.fetchTexts(sampleSql))
            ids.append(*parseUuid(*text));
    });
    return ids;
}

void BM_SearchFewCalls(benchmark::State& state) {
    auto& repo = library();
    qsizetype found = 0;
    for (auto _ : state) {
        const auto calls = repo.searchCalls(QLatin1String(rareWord));
        found = calls.size();
        benchmark::DoNotOptimize(calls);
    }
    state.counters["calls"] = double(found);
}

void BM_SearchNoCall(benchmark::State& state) {
    auto& repo = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.searchCalls(QLatin1String(absentWord)));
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
        const auto loaded = repo.loadCall(ids[next++ % ids.size()]);
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_CallsForSync(benchmark::State& state) {
    auto& repo = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(repo.callsForSync());
}

// A new call is finalized with 2,000 new segments each time; the calls are removed afterwards so
// that the library keeps its size.
void BM_Finalize2000Segments(benchmark::State& state) {
    auto& repo = library();
    ItalianText text(7);
    QList<QUuid> created;
    for (auto _ : state) {
        state.PauseTiming();
        const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        const Call call{newUuid(), QStringLiteral("Call del 02/03/2026"), start, std::nullopt};
        repo.createCall(call);
        created.append(call.id);
        const Note note{newUuid(), call.id, text.roughNotes(), std::nullopt};
        const QList<TranscriptSegment> segments = makeSegments(text, call.id, finalizeSegments);
        state.ResumeTiming();

        repo.finalize(call.ended(start.addSecs(3600)), note, segments);
    }
    repo.dbQueue().write([&](Db& db) {
        for (const auto& id : created)
            db.execute("DELETE FROM call WHERE id = ?", {uuidText(id)});
    });
}

BENCHMARK(BM_SearchFewCalls)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SearchNoCall)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AllCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadCall)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_CallsForSync)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Finalize2000Segments)->Unit(benchmark::kMillisecond)->Iterations(40);

QString sqlText(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The statements finalize sends for `reps` new calls of 2,000 segments, as SQL text for the
// sqlite3 shell: "save" is an UPDATE by key followed by an INSERT when it changed no row.
void emitCliFinalize(const QString& dir, int reps) {
    ItalianText text(7);
    QFile setup(dir + QStringLiteral("/finalize-setup.sql"));
    QFile body(dir + QStringLiteral("/finalize.sql"));
    QFile cleanup(dir + QStringLiteral("/finalize-cleanup.sql"));
    if (!setup.open(QIODevice::WriteOnly) || !body.open(QIODevice::WriteOnly) ||
        !cleanup.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "[Nolari] store_bench: cannot write to %s\n", qPrintable(dir));
        std::exit(1);
    }
    QTextStream s(&setup);
    QTextStream f(&body);
    QTextStream c(&cleanup);
    s << "BEGIN IMMEDIATE;\n";
    c << "PRAGMA foreign_keys = ON;\nBEGIN IMMEDIATE;\n";
    const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    const QString startText = sqlText(databaseDateText(start));
    for (int r = 0; r < reps; ++r) {
        const QUuid callID = newUuid();
        const QString id = sqlText(uuidText(callID));
        s << "INSERT INTO \"call\" (\"id\", \"title\", \"startedAt\", \"endedAt\", \"folderID\", "
             "\"updatedAt\", "
             "\"deleted\") VALUES ("
          << id << ", 'Call del 02/03/2026', " << startText << ", NULL, NULL, " << startText << ", 0);\n";
        c << "DELETE FROM call WHERE id = " << id << ";\n";

        f << "BEGIN IMMEDIATE;\n";
        f << "UPDATE call SET title = 'Call del 02/03/2026', startedAt = " << startText
          << ", endedAt = " << sqlText(databaseDateText(start.addSecs(3600)))
          << ", updatedAt = " << sqlText(databaseDateText(nowUtc())) << " WHERE id = " << id << ";\n";
        const QString noteID = sqlText(uuidText(newUuid()));
        const QString rough = sqlText(text.roughNotes());
        f << "UPDATE \"note\" SET \"callID\" = " << id << ", \"rawBullets\" = " << rough
          << ", \"enhanced\" = NULL WHERE \"id\" = " << noteID << ";\n";
        f << "INSERT INTO \"note\" (\"id\", \"callID\", \"rawBullets\", \"enhanced\") SELECT " << noteID
          << ", " << id << ", " << rough << ", NULL WHERE changes() = 0;\n";
        for (const auto& segment : makeSegments(text, callID, finalizeSegments)) {
            const QString segmentID = sqlText(uuidText(segment.id));
            const QString values = id + QStringLiteral(", ") + sqlText(rawValue(segment.speaker)) +
                                   QStringLiteral(", ") + sqlText(segment.text) + QStringLiteral(", ") +
                                   QString::number(segment.startMs) + QStringLiteral(", 1");
            f << "UPDATE \"segment\" SET \"callID\" = " << id
              << ", \"speaker\" = " << sqlText(rawValue(segment.speaker))
              << ", \"text\" = " << sqlText(segment.text) << ", \"startMs\" = " << segment.startMs
              << ", \"isFinal\" = 1 WHERE \"id\" = " << segmentID << ";\n";
            f << "INSERT INTO \"segment\" (\"id\", \"callID\", \"speaker\", \"text\", \"startMs\", "
                 "\"isFinal\") "
                 "SELECT "
              << segmentID << ", " << values << " WHERE changes() = 0;\n";
        }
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
        if (argument.startsWith(emitFlag)) {
            emitCliFinalize(argument.mid(emitFlag.size()), 10);
            return 0;
        }
    }
    library(); // built before any timing starts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
