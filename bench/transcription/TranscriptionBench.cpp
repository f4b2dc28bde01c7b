// Two speakers stream 60 s of 16 kHz mono s16le PCM each, in 100 ms chunks sent as fast as the
// capture threads can, through DeepgramTranscriptionBackend into the loopback live-listen
// service, which runs on a thread of its own and answers with an interim result every second
// of audio and a final every three. Reported:
//   audio_s_per_wall_s       seconds of call audio delivered per second of wall time
//   main_cpu_ms_per_audio_s  CPU time of the main (UI) thread per second of call audio, from
//                            the first chunk until the service has received the last one
//   segments                 results the main-thread consumer took from the stream
#include "core/Transcription/DeepgramTranscriptionBackend.h"
#include "support/FakeLiveListenServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <thread>

using namespace nolari;
using nolari::test::FakeLiveListenServer;

namespace {

constexpr int kSecondsOfAudio = 60;
constexpr int kChunksPerSpeaker = kSecondsOfAudio * 10;
constexpr int kChunkBytes = 1600 * 2; // 100 ms at 16 kHz, 16-bit mono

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
};

QCoro::Task<void> consume(std::shared_ptr<LiveSegmentStream> stream, std::shared_ptr<Consumed> out) {
    for (;;) {
        std::optional<LiveSegment> segment = co_await stream->next();
        if (!segment)
            break;
        ++out->segments;
    }
    out->ended = true;
}

// Runs the main event loop until `done` holds, waking only for events and a coarse timer.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_TwoSpeakersSixtySeconds(benchmark::State& state) {
    double wallTotal = 0;
    double mainCpuTotal = 0;
    int segmentsTotal = 0;

    for (auto _ : state) {
        QThread serviceThread;
        auto* service = new FakeLiveListenServer;
        service->setKeepAudio(false);
        service->moveToThread(&serviceThread);
        serviceThread.start();

        std::atomic<int> framesReceived{0};
        QEventLoop allDelivered;
        QObject::connect(
            service, &FakeLiveListenServer::binaryReceived, service,
            [&, service](int index, const QByteArray&) {
                const int frames = service->connection(index).binaryFrames;
                if (frames % 10 == 0)
                    service->sendResult(index, QStringLiteral("parole fino a %1").arg(frames / 10),
                                        frames / 10.0, frames % 30 == 0);
                if (++framesReceived == 2 * kChunksPerSpeaker)
                    QMetaObject::invokeMethod(&allDelivered, &QEventLoop::quit, Qt::QueuedConnection);
            });
        bool listening = false;
        QMetaObject::invokeMethod(
            service, [&] { listening = service->listen(); }, Qt::BlockingQueuedConnection);
        if (!listening) {
            state.SkipWithError("cannot listen on 127.0.0.1");
            break;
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
        QElapsedTimer wall;
        const double cpuBefore = threadCpuSeconds();
        wall.start();
        auto capture = [&](Speaker speaker) {
            for (int i = 0; i < kChunksPerSpeaker; ++i) {
                QByteArray chunk = silence;
                chunk[0] = char(i);
                backend->send(chunk, speaker);
            }
        };
        std::thread mic(capture, Speaker::me);
        std::thread system(capture, Speaker::remote);
        allDelivered.exec();
        const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
        const double mainCpu = threadCpuSeconds() - cpuBefore;
        mic.join();
        system.join();

        state.SetIterationTime(wallSeconds);
        wallTotal += wallSeconds;
        mainCpuTotal += mainCpu;

        backend->finish();
        spinUntil([&] { return consumed->ended; });
        segmentsTotal += consumed->segments;
        backend.reset();
        QMetaObject::invokeMethod(
            service, [service] { delete service; }, Qt::BlockingQueuedConnection);
        serviceThread.quit();
        serviceThread.wait();
    }

    const double runs = double(state.iterations());
    state.counters["audio_s_per_wall_s"] = kSecondsOfAudio * runs / wallTotal;
    state.counters["main_cpu_ms_per_audio_s"] = mainCpuTotal * 1000.0 / (kSecondsOfAudio * runs);
    state.counters["segments"] = segmentsTotal / runs;
}

BENCHMARK(BM_TwoSpeakersSixtySeconds)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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
