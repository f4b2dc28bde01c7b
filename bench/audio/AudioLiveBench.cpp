// Both captures against a running sound server (run inside scripts/with-test-services, whose
// daemon has the null sinks ci_speakers and ci_mic_feed behind the default sink and source):
//   1. CPU per second of audio: the whole process's CPU time while speech plays into both,
//      divided by the seconds of audio captured (both streams together), with echo cancellation
//      on and off;
//   2. latency: short tone bursts are written into both sinks through low-latency playback
//      streams; the time from a burst entering the server to the chunk holding it reaching the
//      backend's send, per stream (p50, p95, max).
// Usage: nolari_audio_live_bench [seconds]
#include "BenchSpeech.h"
#include "app/Audio/AudioCaptureError.h"
#include "app/Audio/AudioPipeline.h"
#include "core/Transcription/TranscriptionBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using namespace nolari;

// Counts what it is sent and notes when a chunk holds the start of a tone burst.
class TimingBackend : public TranscriptionBackend {
public:
    std::shared_ptr<LiveSegmentStream> stream() override { return nullptr; }
    void finish() override {}
    void send(const QByteArray& pcm, Speaker channel) override {
        const auto now = Clock::now();
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.constData());
        bool loud = false;
        for (qsizetype i = 0; i < pcm.size() / 2 && !loud; ++i)
            loud = std::abs(samples[i]) > 9000;
        std::lock_guard guard(m_mutex);
        Channel& c = m_channels[channel == Speaker::me ? 0 : 1];
        c.chunks++;
        c.bytes += static_cast<size_t>(pcm.size());
        if (loud && (c.bursts.empty() || now - c.bursts.back() > 100ms))
            c.bursts.push_back(now);
    }

    struct Channel {
        size_t chunks = 0;
        size_t bytes = 0;
        std::vector<Clock::time_point> bursts;
    };
    Channel channel(Speaker speaker) {
        std::lock_guard guard(m_mutex);
        return m_channels[speaker == Speaker::me ? 0 : 1];
    }
    void clearBursts() {
        std::lock_guard guard(m_mutex);
        for (Channel& c : m_channels)
            c.bursts.clear();
    }

private:
    std::mutex m_mutex;
    Channel m_channels[2];
};

// Runs the event loop (idle unless something happens) for `duration`.
void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

QCoro::Task<void> guarded(QCoro::Task<void> task, std::shared_ptr<QString> failure) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        *failure = errorText(error);
    }
}

bool run(QCoro::Task<void> task) {
    auto failure = std::make_shared<QString>();
    QCoro::waitFor(guarded(std::move(task), failure));
    if (!failure->isEmpty())
        std::fprintf(stderr, "capture failed: %s\n", qPrintable(*failure));
    return failure->isEmpty();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of this process's threads, by thread name.
std::map<QString, double> threadCpuSeconds() {
    std::map<QString, double> result;
    const long ticks = sysconf(_SC_CLK_TCK);
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLatin1(stat.readAll());
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const QString name = line.mid(open + 1, close - open - 1);
        const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() > 12)
            result[name] += (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(ticks);
    }
    return result;
}

bool flowing(TimingBackend& backend) {
    const auto start =
        std::make_pair(backend.channel(Speaker::me).chunks, backend.channel(Speaker::remote).chunks);
    const auto until = Clock::now() + 6s;
    while (Clock::now() < until) {
        if (backend.channel(Speaker::me).chunks > start.first + 20 &&
            backend.channel(Speaker::remote).chunks > start.second + 20)
            return true;
        spin(20ms);
    }
    return false;
}

// Plays `wav` into `sink` over and over until `until`.
void playUntil(const QString& wav, const QString& sink, Clock::time_point until,
               std::vector<QProcess*>& players) {
    auto* player = new QProcess;
    player->start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, wav});
    players.push_back(player);
    QObject::connect(player, &QProcess::finished, [wav, sink, until, &players] {
        if (Clock::now() < until)
            playUntil(wav, sink, until, players);
    });
}

struct CpuResult {
    double rtf = 0.0;
    double captureThreadRtf = 0.0;
    double audioSeconds = 0.0;
};

CpuResult measureCpu(bool echoCancellation, const QString& farWav, const QString& nearWav, int seconds) {
    auto backend = std::make_shared<TimingBackend>();
    AudioPipeline pipeline(backend, echoCancellation);
    if (!run(pipeline.start()) || !flowing(*backend))
        return {};
    std::vector<QProcess*> players;
    const auto start = Clock::now();
    const double cpuBefore = processCpuSeconds();
    const auto threadsBefore = threadCpuSeconds();
    const size_t bytesBefore = backend->channel(Speaker::me).bytes + backend->channel(Speaker::remote).bytes;
    playUntil(farWav, QStringLiteral("ci_speakers"), start + std::chrono::seconds(seconds), players);
    playUntil(nearWav, QStringLiteral("ci_mic_feed"), start + std::chrono::seconds(seconds), players);
    spin(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    auto threads = threadCpuSeconds();
    for (const auto& [name, seconds] : threadsBefore)
        threads[name] -= seconds;
    const size_t bytes =
        backend->channel(Speaker::me).bytes + backend->channel(Speaker::remote).bytes - bytesBefore;
    run(pipeline.stop());
    for (QProcess* player : players) {
        player->disconnect();
        player->kill();
        player->waitForFinished();
        delete player;
    }
    CpuResult result;
    // Seconds of the call: both streams advance together.
    result.audioSeconds = static_cast<double>(bytes) / 2.0 / 32000.0;
    result.rtf = cpu / result.audioSeconds;
    result.captureThreadRtf = threads[QStringLiteral("nolari-pulse")] / result.audioSeconds;
    for (const auto& [name, seconds] : threads)
        if (seconds > 0.005)
            std::printf("  thread %s: %.3f s\n", qPrintable(name), seconds);
    return result;
}

// Writes 10 ms blocks into `sink` through a low-latency playback stream, a 5 ms tone burst at
// `frequency` every `period` milliseconds, noting when each burst entered the server. The two
// streams use different tones and periods, so that the echo canceller cannot take one for an
// echo of the other.
void writeBursts(const char* sink, int channels, double frequency, int period, Clock::time_point until,
                 std::vector<Clock::time_point>& written) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, static_cast<uint8_t>(channels)};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "nolari-bench", PA_STREAM_PLAYBACK, sink, "bursts", &spec,
                                      nullptr, &attributes, &error);
    if (!stream) {
        std::fprintf(stderr, "playback into %s: %s\n", sink, pa_strerror(error));
        return;
    }
    constexpr size_t kBlock = 480;
    std::vector<float> silence(kBlock * static_cast<size_t>(channels), 0.0f);
    std::vector<float> burst = silence;
    for (size_t i = 0; i < 240; ++i) // 5 ms of 1 kHz
        for (int c = 0; c < channels; ++c)
            burst[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                0.8f * static_cast<float>(
                           std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / 48000.0));
    const auto everyBlocks = static_cast<size_t>(period / 10);
    for (size_t block = 1; Clock::now() < until; ++block) {
        const bool isBurst = block % everyBlocks == 0;
        const auto& data = isBurst ? burst : silence;
        if (pa_simple_write(stream, data.data(), data.size() * sizeof(float), &error) < 0)
            break;
        if (isBurst)
            written.push_back(Clock::now());
    }
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
}

struct Latency {
    size_t matched = 0;
    size_t sent = 0;
    double p50 = 0, p95 = 0, max = 0;
};

Latency latencies(const std::vector<Clock::time_point>& written,
                  const std::vector<Clock::time_point>& received) {
    Latency result;
    result.sent = written.size();
    std::vector<double> ms;
    size_t next = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        const auto limit = i + 1 < written.size() ? written[i + 1] : written[i] + 1s;
        while (next < received.size() && received[next] < written[i] - 5ms)
            ++next;
        if (next < received.size() && received[next] < limit) {
            ms.push_back(std::max(
                0.0, std::chrono::duration<double, std::milli>(received[next] - written[i]).count()));
            ++next;
        }
    }
    result.matched = ms.size();
    if (ms.empty())
        return result;
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    };
    result.p50 = at(0.5);
    result.p95 = at(0.95);
    result.max = ms.back();
    return result;
}

bool measureLatency(bool echoCancellation, int seconds) {
    auto backend = std::make_shared<TimingBackend>();
    AudioPipeline pipeline(backend, echoCancellation);
    if (!run(pipeline.start()) || !flowing(*backend))
        return false;
    backend->clearBursts();
    std::vector<Clock::time_point> toSpeakers;
    std::vector<Clock::time_point> toMic;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::thread speakers([&] { writeBursts("ci_speakers", 2, 700.0, 250, until, toSpeakers); });
    std::thread mic([&] { writeBursts("ci_mic_feed", 1, 1900.0, 330, until, toMic); });
    spin(std::chrono::seconds(seconds) + 500ms);
    speakers.join();
    mic.join();
    spin(300ms);
    run(pipeline.stop());
    const Latency remote = latencies(toSpeakers, backend->channel(Speaker::remote).bursts);
    const Latency me = latencies(toMic, backend->channel(Speaker::me).bursts);
    std::printf(
        "latency, echo cancellation %s: system audio p50 %.1f ms, p95 %.1f ms, max %.1f ms (%zu/%zu bursts); "
        "microphone p50 %.1f ms, p95 %.1f ms, max %.1f ms (%zu/%zu bursts)\n",
        echoCancellation ? "on " : "off", remote.p50, remote.p95, remote.max, remote.matched, remote.sent,
        me.p50, me.p95, me.max, me.matched, me.sent);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "run inside scripts/with-test-services (needs its sound server)\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString far =
        bench::speechWav(dir.path(), QStringLiteral("far"), QString::fromUtf8(bench::kFarText));
    const QString near =
        bench::speechWav(dir.path(), QStringLiteral("near"), QString::fromUtf8(bench::kNearText));
    if (far.isEmpty() || near.isEmpty()) {
        std::fprintf(stderr, "espeak-ng is needed\n");
        return 2;
    }
    for (const bool echoCancellation : {false, true}) {
        const CpuResult cpu = measureCpu(echoCancellation, far, near, seconds);
        std::printf(
            "cpu, echo cancellation %s: %.4f s of CPU per second of call in the capture thread, %.4f in "
            "the whole process (both streams, %.1f s)\n",
            echoCancellation ? "on " : "off", cpu.captureThreadRtf, cpu.rtf, cpu.audioSeconds);
    }
    for (const bool echoCancellation : {false, true})
        if (!measureLatency(echoCancellation, seconds))
            return 1;
    return 0;
}
