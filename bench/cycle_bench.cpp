// A whole comparison cycle (scan, classification, report, snapshot rewrite and reload) on a
// realistic tree of 1,000,000 files with 1% of them changed since the baseline, against
// find(1) walking and stat-ing the same tree, in one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "cycle_setup.h"
#include "monitor/comparison_cycle.h"
#include "platform/clock.h"

namespace tw::bench {
namespace {

void BM_FindChanged(benchmark::State& state) {
    const CycleSetup setup(static_cast<std::size_t>(state.range(0)));
    const std::string command =
        "find '" + setup.changedRoot + "' -printf '%f %h %m\\n' > /dev/null";
    for (auto _ : state) {
        runCommand(command);
    }
}

void BM_Cycle(benchmark::State& state) {
    const CycleSetup setup(static_cast<std::size_t>(state.range(0)));
    PosixFileSystem fileSystem;
    const SystemClock clock;
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Monitor monitor = setup.startMonitor(fileSystem, clock);
        ReportFile report(setup.programFolder);
        report.prepare();
        state.ResumeTiming();

        const CycleOutcome outcome = CompareLists(monitor, report, MailStep());
        if (!outcome.changed()) {
            state.SkipWithError("the cycle found no changes");
        }
        lines = monitor.List3.size();
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FindChanged)->Apply(sizes);
BENCHMARK(BM_Cycle)->Apply(sizes);

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
