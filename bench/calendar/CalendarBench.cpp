// Calendar benchmark: meeting-link detection over event text that any invitation's sender writes,
// shaped to be slow: a meeting link followed by n closing brackets (round, then square), for n
// from 16 Ki to 256 Ki. The time per character must stay flat as n grows.
//
//   build/bench/bench/calendar/calendar_bench
#include "core/Calendar/MeetingLink.h"

#include <benchmark/benchmark.h>

using namespace nolari;

namespace {

void detectAfterClosers(benchmark::State& state, QChar closer, const QString& link) {
    const QString text = link + QString(qsizetype(state.range(0)), closer);
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingLink::detect(text));
    state.SetItemsProcessed(state.iterations() * text.size());
}

void BM_LinkThenRoundClosers(benchmark::State& state) {
    detectAfterClosers(state, u')', QStringLiteral("https://zoom.us/j/9"));
}

void BM_BareLinkThenSquareClosers(benchmark::State& state) {
    detectAfterClosers(state, u']', QStringLiteral("meet.google.com/abc"));
}

} // namespace

BENCHMARK(BM_LinkThenRoundClosers)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 256 << 10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLinkThenSquareClosers)
    ->RangeMultiplier(4)
    ->Range(16 << 10, 256 << 10)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
