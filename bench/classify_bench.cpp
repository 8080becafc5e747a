// Change classification of a baseline against the next scan: two lists differing by 1% at
// 250,000, 500,000 and 1,000,000 entries, and the worst shapes, where one name stands in
// many folders and the pairs to report grow with the square of the group. This executable
// also holds the scan benchmarks (scan_bench.cpp), so both are measured in one run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "classify_lists.h"
#include "monitor/by_name/classification.h"
#include "platform/clock.h"

namespace tw::bench {
namespace {

void classifyBenchmark(benchmark::State& state, const ListPair& lists) {
    const SystemClock clock;
    SpooledLines lines;
    SpooledLines rows;
    for (auto _ : state) {
        ChangeWriter out(lines, rows, "01/02/2006 10:00", "/data/tree", clock);
        classifyChanges(lists.baseline, lists.current, out);
        state.PauseTiming();
        state.counters["lines"] = static_cast<double>(lines.size());
        lines.clear();
        rows.clear();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(lists.baseline.size());
}

const ListPair& changed(std::size_t entries) {
    static std::map<std::size_t, ListPair> made;
    auto [at, fresh] = made.try_emplace(entries);
    if (fresh) {
        at->second = changedLists(entries, 1.0, 1);
    }
    return at->second;
}

void BM_Classify(benchmark::State& state) {
    classifyBenchmark(state, changed(static_cast<std::size_t>(state.range(0))));
}

void BM_ClassifyAllChanged(benchmark::State& state) {
    static const ListPair lists = allChangedLists(static_cast<std::size_t>(state.range(0)), 1);
    classifyBenchmark(state, lists);
}

void sharedName(benchmark::State& state, SharedName shape) {
    const ListPair lists = sharedNameLists(static_cast<std::size_t>(state.range(0)), shape);
    classifyBenchmark(state, lists);
}

void BM_ClassifySharedNameAllMoved(benchmark::State& state) {
    sharedName(state, SharedName::AllMoved);
}
void BM_ClassifySharedNameHalfDeleted(benchmark::State& state) {
    sharedName(state, SharedName::HalfDeleted);
}
void BM_ClassifySharedNameOneFolder(benchmark::State& state) {
    sharedName(state, SharedName::OneFolder);
}

// Medians of five, so that the doubling ratios are not one noisy run's.
BENCHMARK(BM_Classify)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ClassifyAllChanged)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassifySharedNameAllMoved)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClassifySharedNameHalfDeleted)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClassifySharedNameOneFolder)
    ->Arg(250000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tw::bench
