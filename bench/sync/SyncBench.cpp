// Sync benchmark: AES-GCM sealing and opening of 16 KiB records through NoteCrypto, to set
// against `openssl speed -evp aes-256-gcm` on the same machine, and three whole sync runs over a
// library of 1,000 calls (about 16 KiB of plaintext each) in a temporary SQLite file against an
// in-process remote store: the first push, the first pull into an empty library (on disk and in
// memory, to tell the commits from the work; its writes alone in one transaction and its opening
// of the records alone, to tell where its time goes), and a run where nothing changed; and one
// record of the push side step by step.
//
//   build/bench/bench/sync/sync_bench
#include "core/Persistence/CallRepository.h"
#include "core/Sync/NoteCrypto.h"
#include "core/Sync/SyncEngine.h"
#include "core/Sync/SyncPayloadCodec.h"
#include "core/Text/Timestamp.h"
#include "core/Text/Uuid.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <memory>

using namespace nolari;

namespace {

constexpr qsizetype recordSize = 16 * 1024;
constexpr int callCount = 1000;
constexpr int segmentsPerCall = 78; // about 16 KiB of JSON per call

const QByteArray recordAad = "6F9619FF-8B86-D011-B42D-00C04FC964FF|0";

SymmetricKey benchKey() {
    return SymmetricKey(QByteArray(32, 'k'));
}

void BM_Seal16KiB(benchmark::State& state) {
    const SymmetricKey key = benchKey();
    const QByteArray plaintext(recordSize, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(NoteCrypto::encrypt(plaintext, key, recordAad));
    state.SetBytesProcessed(state.iterations() * recordSize);
}

void BM_Open16KiB(benchmark::State& state) {
    const SymmetricKey key = benchKey();
    const QByteArray box = NoteCrypto::encrypt(QByteArray(recordSize, 'x'), key, recordAad);
    for (auto _ : state)
        benchmark::DoNotOptimize(NoteCrypto::decrypt(box, key, recordAad));
    state.SetBytesProcessed(state.iterations() * recordSize);
}

// The remote store in memory: rows replace each other by identifier.
class MemoryBackend : public SyncBackend {
public:
    QCoro::Task<void> push(QList<EncryptedRow> pushed) override {
        for (auto& row : pushed)
            m_rows.insert(row.id, std::move(row));
        co_return;
    }
    QCoro::Task<QList<EncryptedRow>> pull(std::optional<QDateTime>) override {
        QList<EncryptedRow> rows = m_rows.values();
        co_return rows;
    }
    QCoro::Task<std::optional<WrappedKey>> fetchWrappedKey() override { co_return std::nullopt; }
    QCoro::Task<void> storeWrappedKey(WrappedKey) override { co_return; }
    QCoro::Task<std::optional<WrappedKey>> createWrappedKey(WrappedKey) override { co_return std::nullopt; }
    std::optional<QString> accountID() override {
        return QStringLiteral("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    }

    void clear() { m_rows.clear(); }
    QList<EncryptedRow> rows() const { return m_rows.values(); }
    qsizetype size() const { return m_rows.size(); }

private:
    QHash<QString, EncryptedRow> m_rows;
};

// Runs one sync run to its end on the main event loop.
void runSync(const std::shared_ptr<CallRepository>& repo, const std::shared_ptr<SyncBackend>& backend) {
    SyncEngine engine(repo, backend, benchKey());
    bool done = false;
    std::exception_ptr error;
    auto watcher = [](QCoro::Task<void> task, bool* finished,
                      std::exception_ptr* failure) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
    };
    auto running = watcher(engine.sync(), &done, &error);
    // Every step of the run ends in an event posted to this thread.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
}

// A library of `callCount` finished calls with a note and `segmentsPerCall` segments each.
std::shared_ptr<CallRepository> makeLibrary(const QString& path) {
    std::shared_ptr<CallRepository> repo = CallRepository::onDisk(path);
    const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    for (int c = 0; c < callCount; ++c) {
        const Call call{newUuid(), QStringLiteral("Riunione %1").arg(c), start.addSecs(3600 * c),
                        start.addSecs(3600 * c + 1800)};
        repo->createCall(call);
        const Note note{
            newUuid(), call.id, QStringLiteral("- budget\n- tempi\n- prossimi passi"),
            QStringLiteral("## Sintesi\nAbbiamo concordato il piano del trimestre.\n- [ ] inviare "
                           "la proposta\n- [ ] fissare la demo")};
        QList<TranscriptSegment> segments;
        for (int s = 0; s < segmentsPerCall; ++s)
            segments.append(
                TranscriptSegment{newUuid(), call.id, s % 2 ? Speaker::remote : Speaker::me,
                                  QStringLiteral("Frase numero %1 di questa call, detta con calma.").arg(s),
                                  qint64(s) * 2500, true});
        repo->finalize(call, note, segments);
    }
    return repo;
}

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<CallRepository> library;
    std::shared_ptr<MemoryBackend> remote = std::make_shared<MemoryBackend>();
    int fresh = 0;

    Fixture() {
        library = makeLibrary(dir.filePath(QStringLiteral("library.sqlite")));
        runSync(library, remote);
    }
    std::shared_ptr<CallRepository> emptyLibrary() {
        return CallRepository::onDisk(dir.filePath(QStringLiteral("empty-%1.sqlite").arg(fresh++)));
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_SyncFirstPush(benchmark::State& state) {
    Fixture& f = fixture();
    auto remote = std::make_shared<MemoryBackend>();
    for (auto _ : state) {
        state.PauseTiming();
        remote->clear();
        state.ResumeTiming();
        runSync(f.library, remote);
    }
    state.counters["records"] = double(remote->size());
}

void BM_SyncFirstPull(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = f.emptyLibrary();
        state.ResumeTiming();
        runSync(library, f.remote);
        state.PauseTiming();
        state.counters["records"] = double(library->callsForSync().size());
        library.reset();
        state.ResumeTiming();
    }
}

// The floor of a first pull: the rows the pull writes (every call, note and segment of the
// library), copied into an empty library file in one transaction by SQL alone, with the same
// schema, triggers and search index, and no decryption, decoding or per-record check.
void BM_FirstPullFloor(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string source = f.dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        auto library = f.emptyLibrary();
        DbQueue& queue = library->dbQueue();
        queue.withoutTransaction(
            [&](Db& db) { db.executeScript("ATTACH DATABASE '" + source + "' AS source"); });
        state.ResumeTiming();
        queue.write([](Db& db) {
            db.executeScript("INSERT INTO call SELECT * FROM source.call;"
                             "INSERT INTO note SELECT * FROM source.note;"
                             "INSERT INTO segment SELECT * FROM source.segment;");
        });
        state.PauseTiming();
        queue.withoutTransaction([](Db& db) { db.executeScript("DETACH DATABASE source"); });
        state.counters["records"] = double(library->callsForSync().size());
        library.reset();
        state.ResumeTiming();
    }
}

// Every remote record of the fixture opened as a pull opens it: decrypted, decoded and its rows
// for a call new here made.
struct Opened {
    std::vector<CallRepository::PulledCall> calls;
    std::vector<std::shared_ptr<const CallRepository::NewCallRows>> rows;
};

Opened openAll(const QList<EncryptedRow>& rows) {
    const SymmetricKey key = benchKey();
    Opened opened;
    for (const EncryptedRow& row : rows) {
        const QUuid id = *parseUuid(QStringView(row.id));
        opened.calls.push_back(
            CallRepository::PulledCall{SyncPayloadCodec::decode(NoteCrypto::decrypt(
                                           row.ciphertext, key, SyncEngine::additionalData(id, row.deleted))),
                                       row.updatedAt, row.deleted, std::nullopt});
        opened.rows.push_back(CallRepository::newCallRows(opened.calls.back()));
    }
    return opened;
}

// The pull's own work without the writes: opening every record on one thread.
void BM_FirstPullOpenOnly(benchmark::State& state) {
    Fixture& f = fixture();
    const QList<EncryptedRow> rows = f.remote->rows();
    for (auto _ : state)
        benchmark::DoNotOptimize(openAll(rows));
}

// The pull's writes alone: every record opened beforehand and written in one transaction into an
// empty library file, the floor of a pull that writes as the sync does (guards, rows from memory)
// without its commits in between.
void BM_FirstPullWriteOnly(benchmark::State& state) {
    Fixture& f = fixture();
    const Opened pulled = openAll(f.remote->rows());
    for (auto _ : state) {
        state.PauseTiming();
        auto library = f.emptyLibrary();
        state.ResumeTiming();
        library->applyFromSync(pulled.calls, pulled.rows);
        state.PauseTiming();
        state.counters["records"] = double(library->callsForSync().size());
        library.reset();
        state.ResumeTiming();
    }
}

void BM_SyncNothingChanged(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        runSync(f.library, f.remote);
}

// One record of the push side, step by step: the store's read alone (0), with the JSON encoding
// (1), and with the sealing (2).
void BM_ExportRecord(benchmark::State& state) {
    Fixture& f = fixture();
    const auto ids = f.library->callsForSync();
    const SymmetricKey key = benchKey();
    qsizetype i = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto payload = f.library->syncPayload(ids[i++ % ids.size()].id);
        if (state.range(0) >= 1) {
            const QByteArray json = SyncPayloadCodec::encode(*payload);
            bytes = json.size();
            if (state.range(0) >= 2)
                benchmark::DoNotOptimize(NoteCrypto::encrypt(json, key, recordAad));
        }
    }
    state.counters["json_bytes"] = double(bytes);
}

void BM_SyncFirstPullInMemory(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<CallRepository> library = CallRepository::inMemory();
        state.ResumeTiming();
        runSync(library, f.remote);
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Seal16KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open16KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncFirstPush)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SyncFirstPull)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstPullFloor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SyncFirstPullInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstPullWriteOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstPullOpenOnly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportRecord)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
