// The tree scan and the snapshot load against the system tools that do the same work:
// find(1) walking and stat-ing the tree, sort(1) ordering the snapshot's lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "monitor/by_name/entry_scan.h"
#include "monitor/by_name/snapshot.h"
#include "monitor/cycle/monitor.h"
#include "monitor/scan/tree_scan.h"
#include "platform/clock.h"
#include "tree_generator.h"

namespace tw::bench {
namespace {

void BM_Find(benchmark::State& state) {
    const std::string root = ensureTree({static_cast<std::size_t>(state.range(0))});
    // The mode, %m, makes find stat every entry; names and folders alone it could take from
    // reading the directories.
    const std::string command = "find '" + root + "' -printf '%f %h %m\\n' > /dev/null";
    for (auto _ : state) {
        runCommand(command);
    }
}

// The scanner and its list are made and destroyed inside the loop, so each round times a whole
// scan from nothing, the freeing of the entries included. The file system object is made once,
// outside.
void scanBenchmark(benchmark::State& state, const std::string& root, const ScanOptions& options) {
    PosixFileSystem fileSystem;
    std::size_t entries = 0;
    for (auto _ : state) {
        EntryScan byName;
        scanTree(fileSystem, root, options, byName);
        const EntryList result = byName.takeEntries();
        entries = result.size();
        // Keeps the compiler from dropping the list as unused. The tree must give at least one
        // entry, as front() needs one.
        benchmark::DoNotOptimize(result.front());
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void scanBenchmark(benchmark::State& state, unsigned threads) {
    ScanOptions options;
    options.threads = threads;
    scanBenchmark(state, ensureTree({static_cast<std::size_t>(state.range(0))}), options);
}

void BM_Scan(benchmark::State& state) {
    scanBenchmark(state, 0);
}
void BM_ScanOneThread(benchmark::State& state) {
    scanBenchmark(state, 1);
}

// A skip list of 10,000 folders, none of them in the tree: every folder is still tested
// against the list, which should cost the same as against a short one.
void BM_ScanSkipping(benchmark::State& state) {
    const std::string root = ensureTree({static_cast<std::size_t>(state.range(0))});
    ScanOptions options;
    // Filled before the timed loop starts. The paths lie below the scanned root, so they share its
    // prefix with the real folders.
    for (int i = 0; i < 10000; ++i) {
        options.skipDirs.push_back(root + "/Not in the tree/" + std::to_string(i));
    }
    scanBenchmark(state, root, options);
}

// A snapshot of the tree, written once per size.
std::string snapshotOf(const std::string& root, const std::string& name) {
    // Ends with a slash, as callers append the file name directly.
    std::string folder = benchFolder() + "/" + name + "/";
    std::filesystem::create_directories(folder);
    // A snapshot from an earlier run is used as it is, so callers put the tree's size in `name` to
    // keep the sizes apart.
    if (!std::filesystem::exists(folder + std::string(kSnapshotFileName))) {
        PosixFileSystem fileSystem;
        const SystemClock clock;
        Monitor(folder, fileSystem, clock).PopulateList1(root);
    }
    return folder;
}

void BM_LoadSnapshot(benchmark::State& state) {
    const std::string root = ensureTree({static_cast<std::size_t>(state.range(0))});
    const std::string folder = snapshotOf(root, "snapshot-" + std::to_string(state.range(0)));
    PosixFileSystem fileSystem;
    const SystemClock clock;
    Monitor monitor(folder, fileSystem, clock);
    for (auto _ : state) {
        // snapshotOf() has left the file in the folder, so each round is expected to read it; a
        // round that did not would time other work, and is reported as an error.
        if (!monitor.PopulateList1(root).fromSnapshot) {
            state.SkipWithError("the snapshot was not read back");
        }
    }
    state.counters["entries"] = static_cast<double>(monitor.byName().List1.size());
}

void BM_SortF(benchmark::State& state) {
    const std::string root = ensureTree({static_cast<std::size_t>(state.range(0))});
    const std::string folder = snapshotOf(root, "snapshot-" + std::to_string(state.range(0)));
    const std::string command =
        "sort -f '" + folder + std::string(kSnapshotFileName) + "' > /dev/null";
    for (auto _ : state) {
        runCommand(command);
    }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
    // Real time, because the main thread's CPU time leaves out what find and sort do in processes
    // of their own and any work done on other threads.
    benchmark->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Find)->Apply(sizes);
BENCHMARK(BM_Scan)->Apply(sizes);
BENCHMARK(BM_ScanOneThread)->Apply(sizes);
BENCHMARK(BM_ScanSkipping)->Apply(sizes);
BENCHMARK(BM_SortF)->Apply(sizes);
BENCHMARK(BM_LoadSnapshot)->Apply(sizes);

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
