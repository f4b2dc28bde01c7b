// Two speakers stream 16 kHz mono s16le PCM in 100 ms chunks through DeepgramTranscriptionBackend
// into the loopback live-listen service, which runs on a thread of its own and answers with an
// interim result every second of audio and a final every three. Each run ends only when the
// main-thread consumer has taken the last result and the stream has ended.
//
//   BM_TwoSpeakersAsFastAsPossible  60 s of audio sent as fast as two capture threads can
//   BM_TwoSpeakersAtRealTimePace    30 s of audio, one chunk per speaker every 100 ms, as from a
//                                   capture
//   BM_ResultHandoffFloor           no sockets: a thread pushes the same results at real-time pace
//                                   straight into a stream the main thread consumes; the least the
//                                   main thread can spend on them
//
// Reported:
//   audio_s_per_wall_s       seconds of call audio delivered to the service per second of wall
//                            time, until the service has received the last chunk
//   main_cpu_ms_per_audio_s  CPU time of the main (UI) thread per second of call (both speakers),
//                            from the first chunk until the stream has ended
//   segments                 results the main-thread consumer took from the stream
//
// The main thread only runs its event loop while measured: it wakes for the stream and nothing
// else.
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "support/FakeLiveListenServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

using namespace nolari;
using nolari::test::FakeLiveListenServer;

namespace {

constexpr int kChunkBytes = 1600 * 2; // 100 ms at 16 kHz, 16-bit mono
constexpr auto kChunkPeriod = std::chrono::milliseconds(100);

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QCoro::Task<std::optional<QString>> token() {
    co_return QStringLiteral("bench");
}

struct Consumed {
    int segments = 0;
    bool ended = false;
    QEventLoop* waiting = nullptr;
};

QCoro::Task<void> consume(std::shared_ptr<LiveSegmentStream> stream, std::shared_ptr<Consumed> out) {
    for (;;) {
        std::optional<LiveSegment> segment = co_await stream->next();
        if (!segment)
            break;
        ++out->segments;
    }
    out->ended = true;
    if (out->waiting)
        out->waiting->quit();
}

// Runs the main event loop until the consumer has seen the end of the stream.
void waitForEnd(const std::shared_ptr<Consumed>& consumed) {
    if (consumed->ended)
        return;
    QEventLoop loop;
    consumed->waiting = &loop;
    loop.exec();
    consumed->waiting = nullptr;
}

// Runs the main event loop (setting up, not measured) until `done` holds.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct Totals {
    double wall = 0;
    double mainCpu = 0;
    int segments = 0;
    double audioSeconds = 0;

    void report(benchmark::State& state, bool withThroughput) const {
        if (withThroughput)
            state.counters["audio_s_per_wall_s"] = audioSeconds / wall;
        state.counters["main_cpu_ms_per_audio_s"] = mainCpu * 1000.0 / audioSeconds;
        state.counters["segments"] = double(segments) / double(state.iterations());
    }
};

// One call: both speakers stream `seconds` of audio, paced or not, into the backend.
void streamOneCall(benchmark::State& state, int seconds, bool realTime, Totals& totals) {
    const int chunksPerSpeaker = seconds * 10;
    QThread serviceThread;
    auto* service = new FakeLiveListenServer;
    service->setKeepAudio(false);
    service->moveToThread(&serviceThread);
    serviceThread.start();

    std::atomic<int> framesReceived{0};
    QElapsedTimer wall;
    std::atomic<qint64> deliveredAtNs{0};
    QObject::connect(service, &FakeLiveListenServer::binaryReceived, service,
                     [&, service](int index, const QByteArray&) {
                         const int frames = service->connection(index).binaryFrames;
                         if (frames % 10 == 0)
                             service->sendResult(index, QStringLiteral("parole fino a %1").arg(frames / 10),
                                                 frames / 10.0, frames % 30 == 0);
                         if (++framesReceived == 2 * chunksPerSpeaker)
                             deliveredAtNs = wall.nsecsElapsed();
                     });
    bool listening = false;
    QMetaObject::invokeMethod(
        service, [&] { listening = service->listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        state.SkipWithError("cannot listen on 127.0.0.1");
        return;
    }

    DeepgramBackendOptions options;
    options.log = [](const QString&) {};
    auto backend = std::make_unique<DeepgramTranscriptionBackend>(
        DeepgramClientConfig::proxy(service->httpBase(), [] { return token(); }), QStringLiteral("multi"),
        QStringList{QStringLiteral("Nolari")}, 16000, ReconnectPolicy{0.5, 2, 8, 6}, options);
    auto consumed = std::make_shared<Consumed>();
    consume(backend->stream(), consumed);
    spinUntil([&] {
        int open = 0;
        QMetaObject::invokeMethod(
            service, [&] { open = service->openConnectionCount(); }, Qt::BlockingQueuedConnection);
        return open == 2;
    });

    const QByteArray silence(kChunkBytes, '\0');
    const double cpuBefore = threadCpuSeconds();
    wall.start();
    const auto start = std::chrono::steady_clock::now();
    auto capture = [&](Speaker speaker) {
        for (int i = 0; i < chunksPerSpeaker; ++i) {
            QByteArray chunk = silence;
            chunk[0] = char(i);
            backend->send(chunk, speaker);
            if (realTime)
                std::this_thread::sleep_until(start + (i + 1) * kChunkPeriod);
        }
    };
    std::thread mic(capture, Speaker::me);
    std::thread system(capture, Speaker::remote);
    // The main thread waits in its event loop, as the application's would; the capture
    // threads end when the last chunk is sent, the service says when it has them all.
    QEventLoop allSent;
    std::thread watcher([&] {
        mic.join();
        system.join();
        while (framesReceived < 2 * chunksPerSpeaker)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QMetaObject::invokeMethod(&allSent, &QEventLoop::quit, Qt::QueuedConnection);
    });
    allSent.exec();
    watcher.join();
    backend->finish();
    waitForEnd(consumed);
    const double mainCpu = threadCpuSeconds() - cpuBefore;
    const double wallSeconds = double(deliveredAtNs.load()) / 1e9;

    state.SetIterationTime(wallSeconds);
    totals.wall += wallSeconds;
    totals.mainCpu += mainCpu;
    totals.segments += consumed->segments;
    totals.audioSeconds += seconds;

    backend.reset();
    QMetaObject::invokeMethod(
        service, [service] { delete service; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();
}

void BM_TwoSpeakersAsFastAsPossible(benchmark::State& state) {
    Totals totals;
    for (auto _ : state)
        streamOneCall(state, 60, false, totals);
    totals.report(state, true);
}

void BM_TwoSpeakersAtRealTimePace(benchmark::State& state) {
    Totals totals;
    for (auto _ : state)
        streamOneCall(state, 30, true, totals);
    totals.report(state, false);
}

// The same results as the real-time run (one per speaker per second of audio), pushed by one
// thread at real-time pace into a stream that the main thread consumes: no sockets, no parsing.
void BM_ResultHandoffFloor(benchmark::State& state) {
    constexpr int kSeconds = 30;
    Totals totals;
    for (auto _ : state) {
        auto stream = LiveSegmentStream::create();
        auto consumed = std::make_shared<Consumed>();
        consume(stream, consumed);
        const double cpuBefore = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::thread producer([&] {
            for (int second = 1; second <= kSeconds; ++second) {
                std::this_thread::sleep_until(start + second * std::chrono::seconds(1));
                for (Speaker speaker : {Speaker::me, Speaker::remote})
                    stream->push(LiveSegment{speaker, QStringLiteral("parole fino a %1").arg(second),
                                             qint64(second) * 1000, second % 3 == 0});
            }
            stream->finish();
        });
        waitForEnd(consumed);
        producer.join();
        const double mainCpu = threadCpuSeconds() - cpuBefore;
        state.SetIterationTime(double(kSeconds));
        totals.mainCpu += mainCpu;
        totals.segments += consumed->segments;
        totals.audioSeconds += kSeconds;
    }
    totals.report(state, false);
}

BENCHMARK(BM_TwoSpeakersAsFastAsPossible)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoSpeakersAtRealTimePace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultHandoffFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
