// The processing cost of both captures per second of audio, on speech: what runs in the sound
// server's callbacks (downmix and resampling to 16 kHz, echo cancellation of the microphone with
// the system audio as far end, conversion to s16le). Reported as a real-time factor: CPU seconds
// per second of audio, both streams together (the "rtf" counter).
#include "BenchSpeech.h"
#include "app/Audio/AudioFormatConverter.h"
#include "app/Audio/EchoCanceller.h"
#include "app/Audio/PCMConverter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace nolari;

constexpr int kRate = 48000;
constexpr size_t kFragment = kRate / 50; // 20 ms buffers, as asked of the server

struct Input {
    std::vector<float> mic;    // 48 kHz mono
    std::vector<float> system; // 48 kHz stereo
};

const Input& input() {
    static const Input recorded = [] {
        QTemporaryDir dir;
        Input result;
        result.mic = bench::speech(dir.path(), QString::fromUtf8(bench::kNearText), kRate, 1);
        result.system = bench::speech(dir.path(), QString::fromUtf8(bench::kFarText), kRate, 2);
        if (result.mic.empty() || result.system.empty()) {
            std::fprintf(stderr, "espeak-ng and sox are needed\n");
            std::exit(1);
        }
        return result;
    }();
    return recorded;
}

void bothStreams(benchmark::State& state, bool echoCancellation) {
    const Input& in = input();
    const size_t micFrames = in.mic.size();
    const size_t systemFrames = in.system.size() / 2;
    const size_t frames = std::min(micFrames, systemFrames);
    AudioFormatConverter micConverter;
    AudioFormatConverter systemConverter;
    auto reference = std::make_shared<EchoReference>();
    std::unique_ptr<EchoCanceller> canceller;
    if (echoCancellation) {
        reference->setListening(true);
        reference->setSinkLatency(std::chrono::milliseconds(40));
        canceller = std::move(std::get<std::unique_ptr<EchoCanceller>>(EchoCanceller::create(reference)));
    }
    size_t position = 0;
    int64_t clockUs = 0;
    double audioSeconds = 0.0;
    size_t bytes = 0;
    for (auto _ : state) {
        if (position + kFragment > frames)
            position = 0;
        const auto far = systemConverter.convert(in.system.data() + position * 2, kFragment, {kRate, 2});
        if (echoCancellation)
            reference->push(*far, clockUs);
        bytes += static_cast<size_t>(PCMConverter::toInt16LE(*far).size());
        auto near = *micConverter.convert(in.mic.data() + position, kFragment, {kRate, 1});
        if (canceller)
            near = canceller->process(near, clockUs);
        bytes += static_cast<size_t>(PCMConverter::toInt16LE(near).size());
        position += kFragment;
        clockUs += 20000;
        audioSeconds += 0.02;
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rtf"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BothStreams(benchmark::State& state) {
    bothStreams(state, false);
}

void BM_BothStreamsWithEchoCancellation(benchmark::State& state) {
    bothStreams(state, true);
}

BENCHMARK(BM_BothStreams)->MinTime(3.0);
BENCHMARK(BM_BothStreamsWithEchoCancellation)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
