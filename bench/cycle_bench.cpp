// A whole comparison cycle (scan, classification, report, snapshot rewrite and reload) on a
// realistic tree of 1,000,000 files with 1% of them changed since the baseline, by name and
// precisely, against find(1) walking and stat-ing the same tree, in one run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "cycle_setup.h"
#include "monitor/by_name/snapshot.h"
#include "monitor/cycle/monitor.h"
#include "monitor/precise/precise_snapshot.h"
#include "notify/report_file.h"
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

// One cycle per iteration, each from the baseline of a fresh start (not timed).
void runCycles(benchmark::State& state, bool precise) {
    const CycleSetup setup(static_cast<std::size_t>(state.range(0)));
    PosixFileSystem fileSystem;
    const SystemClock clock;
    std::size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Monitor monitor = setup.startMonitor(fileSystem, clock, precise);
        ReportFile report(setup.programFolder);
        report.prepare();
        state.ResumeTiming();

        const CycleOutcome outcome = monitor.CompareLists(report, nullptr);
        if (!outcome.changed() || (precise && !outcome.notice.empty())) {
            state.SkipWithError("the cycle did not report as it should");
        }
        lines = monitor.changes().List3.size();
    }
    state.counters["lines"] = static_cast<double>(lines);
    if (precise) {
        // The precise snapshot against the snapshot file, both as the cycle wrote them.
        state.counters["snapshot_ratio"] =
            static_cast<double>(std::filesystem::file_size(setup.programFolder +
                                                           std::string(kPreciseSnapshotFileName))) /
            static_cast<double>(
                std::filesystem::file_size(setup.programFolder + std::string(kSnapshotFileName)));
    }
}

void BM_Cycle(benchmark::State& state) {
    runCycles(state, false);
}

void BM_PreciseCycle(benchmark::State& state) {
    runCycles(state, true);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FindChanged)->Apply(sizes);
BENCHMARK(BM_Cycle)->Apply(sizes);
BENCHMARK(BM_PreciseCycle)->Apply(sizes);

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
