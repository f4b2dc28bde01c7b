// Both captures against a running sound server (run inside scripts/with-test-services, whose
// daemon has the null sinks ci_speakers and ci_mic_feed behind the default sink and source), each
// figure measured twice in one round: for the application's AudioPipeline and for its floor, the
// same two sound-server streams (the default source and the default sink's monitor, one context,
// the same 20 ms fragments) with an empty handler.
//   1. CPU per second of audio: the whole process's CPU time, and the capture thread's, while
//      speech plays into both sinks, divided by the seconds of call captured (both streams);
//   2. latency: short tone bursts are written into both sinks through low-latency playback
//      streams; the time from a burst entering the server to the buffer holding it reaching the
//      floor's handler, or the chunk holding it reaching the application's send, per stream
//      (p50, p95, max).
// Usage: nolari_audio_live_bench [seconds] [rounds]
#include "BenchSpeech.h"
#include "app/Audio/AudioCaptureError.h"
#include "app/Audio/AudioPipeline.h"
#include "core/Transcription/TranscriptionBackend.h"
#include "platform/pulse/PulseCaptureStream.h"
#include "platform/pulse/PulseContext.h"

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
#include <optional>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using namespace nolari;

// What reached one side of a capture (the backend's send, or the floor's handler): how much, and
// when a buffer held the start of a tone burst. `detect`: look for bursts at all (the CPU runs do
// not, so that the figures hold only the capture's own work).
class Arrivals {
public:
    struct Channel {
        size_t buffers = 0;
        double seconds = 0; // of audio
        std::vector<Clock::time_point> bursts;
    };

    explicit Arrivals(bool detect) : m_detect(detect) {}

    template <class Sample>
    void arrived(Speaker speaker, const Sample* samples, size_t count, double seconds, Sample threshold) {
        const auto now = Clock::now();
        bool loud = false;
        for (size_t i = 0; m_detect && i < count && !loud; ++i)
            loud = samples[i] > threshold || samples[i] < -threshold;
        std::lock_guard guard(m_mutex);
        Channel& c = m_channels[speaker == Speaker::me ? 0 : 1];
        c.buffers++;
        c.seconds += seconds;
        if (loud && (c.bursts.empty() || now - c.bursts.back() > 100ms))
            c.bursts.push_back(now);
    }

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
    const bool m_detect;
    std::mutex m_mutex;
    Channel m_channels[2];
};

// The application's side: the chunks the pipeline sends (16 kHz mono s16le).
class TimingBackend : public TranscriptionBackend {
public:
    explicit TimingBackend(std::shared_ptr<Arrivals> arrivals) : m_arrivals(std::move(arrivals)) {}
    std::shared_ptr<LiveSegmentStream> stream() override { return nullptr; }
    void finish() override {}
    void send(const QByteArray& pcm, Speaker channel) override {
        const auto count = static_cast<size_t>(pcm.size() / 2);
        m_arrivals->arrived(channel, reinterpret_cast<const int16_t*>(pcm.constData()), count,
                            static_cast<double>(count) / 16000.0, int16_t(9000));
    }

private:
    std::shared_ptr<Arrivals> m_arrivals;
};

// One side of the measurement: the application's pipeline, or the floor's two bare streams.
class Capture {
public:
    virtual ~Capture() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
};

QCoro::Task<void> guarded(QCoro::Task<void> task, std::shared_ptr<QString> failure);
bool run(QCoro::Task<void> task);

class PipelineCapture : public Capture {
public:
    PipelineCapture(std::shared_ptr<Arrivals> arrivals, bool echoCancellation)
        : m_pipeline(std::make_shared<TimingBackend>(std::move(arrivals)), echoCancellation) {}
    bool start() override { return run(m_pipeline.start()); }
    void stop() override { run(m_pipeline.stop()); }

private:
    AudioPipeline m_pipeline;
};

// The floor: the same two streams on one context, each buffer handed to `arrived` and dropped.
class FloorCapture : public Capture {
public:
    explicit FloorCapture(std::shared_ptr<Arrivals> arrivals) : m_arrivals(std::move(arrivals)) {
        auto context = std::make_shared<PulseContext>();
        for (Speaker speaker : {Speaker::me, Speaker::remote}) {
            PulseCaptureStream::Handlers handlers;
            handlers.audio = [arrivals = m_arrivals, speaker](const float* samples, size_t frames,
                                                              const PulseStreamFormat& format,
                                                              std::chrono::microseconds) {
                arrivals->arrived(speaker, samples, frames * static_cast<size_t>(format.channels),
                                  static_cast<double>(frames) / format.sampleRate, 9000.0f / 32768.0f);
            };
            PulseCaptureStream::Options options;
            options.target = speaker == Speaker::me ? PulseCaptureStream::Target::defaultSource
                                                    : PulseCaptureStream::Target::defaultSinkMonitor;
            options.mediaName = QStringLiteral("floor");
            options.fragment = 20ms;
            m_streams.push_back(std::make_unique<PulseCaptureStream>(context, options, std::move(handlers)));
        }
    }
    bool start() override {
        for (auto& stream : m_streams)
            if (!std::holds_alternative<PulseCaptureStream::Device>(stream->start(5s)))
                return false;
        return true;
    }
    void stop() override {
        for (auto& stream : m_streams)
            stream->stop();
    }

private:
    std::shared_ptr<Arrivals> m_arrivals;
    std::vector<std::unique_ptr<PulseCaptureStream>> m_streams;
};

enum class Side { floor, appWithoutEchoCancellation, appWithEchoCancellation };

const char* sideName(Side side) {
    switch (side) {
    case Side::floor:
        return "floor (empty handler)";
    case Side::appWithoutEchoCancellation:
        return "app, echo cancellation off";
    case Side::appWithEchoCancellation:
        return "app, echo cancellation on";
    }
    return "";
}

std::unique_ptr<Capture> makeCapture(Side side, std::shared_ptr<Arrivals> arrivals) {
    if (side == Side::floor)
        return std::make_unique<FloorCapture>(std::move(arrivals));
    return std::make_unique<PipelineCapture>(std::move(arrivals), side == Side::appWithEchoCancellation);
}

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

bool flowing(Arrivals& arrivals) {
    const auto start =
        std::make_pair(arrivals.channel(Speaker::me).buffers, arrivals.channel(Speaker::remote).buffers);
    const auto until = Clock::now() + 6s;
    while (Clock::now() < until) {
        if (arrivals.channel(Speaker::me).buffers > start.first + 20 &&
            arrivals.channel(Speaker::remote).buffers > start.second + 20)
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

CpuResult measureCpu(Side side, const QString& farWav, const QString& nearWav, int seconds) {
    auto arrivals = std::make_shared<Arrivals>(false);
    auto capture = makeCapture(side, arrivals);
    if (!capture->start() || !flowing(*arrivals))
        return {};
    std::vector<QProcess*> players;
    const auto start = Clock::now();
    const double cpuBefore = processCpuSeconds();
    const auto threadsBefore = threadCpuSeconds();
    const double secondsBefore =
        arrivals->channel(Speaker::me).seconds + arrivals->channel(Speaker::remote).seconds;
    playUntil(farWav, QStringLiteral("ci_speakers"), start + std::chrono::seconds(seconds), players);
    playUntil(nearWav, QStringLiteral("ci_mic_feed"), start + std::chrono::seconds(seconds), players);
    spin(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    auto threads = threadCpuSeconds();
    for (const auto& [name, seconds] : threadsBefore)
        threads[name] -= seconds;
    const double captured =
        arrivals->channel(Speaker::me).seconds + arrivals->channel(Speaker::remote).seconds - secondsBefore;
    capture->stop();
    for (QProcess* player : players) {
        player->disconnect();
        player->kill();
        player->waitForFinished();
        delete player;
    }
    CpuResult result;
    // Seconds of the call: both streams advance together.
    result.audioSeconds = captured / 2.0;
    result.rtf = cpu / result.audioSeconds;
    result.captureThreadRtf = threads[QStringLiteral("nolari-pulse")] / result.audioSeconds;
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
    std::vector<double> ms;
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
    result.ms = ms;
    const auto at = [&ms](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * (ms.size() - 1) + 0.5))];
    };
    result.p50 = at(0.5);
    result.p95 = at(0.95);
    result.max = ms.back();
    return result;
}

std::optional<std::pair<Latency, Latency>> measureLatency(Side side, int seconds) {
    auto arrivals = std::make_shared<Arrivals>(true);
    auto capture = makeCapture(side, arrivals);
    if (!capture->start() || !flowing(*arrivals))
        return std::nullopt;
    arrivals->clearBursts();
    std::vector<Clock::time_point> toSpeakers;
    std::vector<Clock::time_point> toMic;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::thread speakers([&] { writeBursts("ci_speakers", 2, 700.0, 250, until, toSpeakers); });
    std::thread mic([&] { writeBursts("ci_mic_feed", 1, 1900.0, 330, until, toMic); });
    spin(std::chrono::seconds(seconds) + 500ms);
    speakers.join();
    mic.join();
    spin(300ms);
    capture->stop();
    return std::make_pair(latencies(toSpeakers, arrivals->channel(Speaker::remote).bursts),
                          latencies(toMic, arrivals->channel(Speaker::me).bursts));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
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
    const Side sides[] = {Side::floor, Side::appWithoutEchoCancellation, Side::appWithEchoCancellation};
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        for (const Side side : sides) {
            const CpuResult cpu = measureCpu(side, far, near, seconds);
            std::printf("  cpu, %-28s: %.4f s of CPU per second of call in the capture thread, %.4f in the "
                        "whole process (%.1f s)\n",
                        sideName(side), cpu.captureThreadRtf, cpu.rtf, cpu.audioSeconds);
        }
        // The application's latency is read against the floor's of the same round.
        std::optional<std::pair<Latency, Latency>> floor;
        for (const Side side : sides) {
            const auto latency = measureLatency(side, seconds);
            if (!latency)
                return 1;
            if (side == Side::floor)
                floor = latency;
            const auto line = [&](const char* stream, const Latency& l, const Latency& base) {
                std::printf(
                    "  latency, %-28s %-12s p50 %5.1f ms, p95 %5.1f ms, max %5.1f ms (%zu/%zu bursts)",
                    sideName(side), stream, l.p50, l.p95, l.max, l.matched, l.sent);
                if (side != Side::floor)
                    std::printf("; over the floor p50 %+5.1f ms, p95 %+5.1f ms", l.p50 - base.p50,
                                l.p95 - base.p95);
                std::printf("\n");
            };
            line("system audio", latency->first, floor->first);
            line("microphone", latency->second, floor->second);
        }
    }
    return 0;
}
