// How the parallel jobs of a cycle scale with their threads: thread_scaling JOB SIZE
// [THREADS] times one job, the median of five runs, with the threads the thread policy
// gives this process (run it under taskset to give it fewer CPUs). JOB is sort (a shuffled
// list of SIZE entries), classify (two lists of SIZE entries differing by 1%) or scan (the
// benchmark tree of SIZE files; THREADS, when given, sets the scan's threads beyond the
// policy's cap).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "classify_lists.h"
#include "monitor/by_name/classification.h"
#include "monitor/by_name/entry_scan.h"
#include "monitor/scan/tree_scan.h"
#include "platform/clock.h"
#include "platform/parallel.h"
#include "tree_generator.h"

namespace tw::bench {
namespace {

template <class Job>
double medianMilliseconds(Job job) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        job();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double timeSort(std::size_t size) {
    const EntryList sorted = changedLists(size, 0, 1).baseline;
    std::vector<std::string> entries(sorted.begin(), sorted.end());
    std::shuffle(entries.begin(), entries.end(), std::mt19937(3));
    const EntryList shuffled(entries);
    return medianMilliseconds([&] {
        EntryList list = shuffled;
        sortEntries(list);
    });
}

double timeClassify(std::size_t size) {
    const ListPair lists = changedLists(size, 1.0, 1);
    const SystemClock clock;
    return medianMilliseconds([&] {
        SpooledLines lines;
        SpooledLines rows;
        ChangeWriter out(lines, rows, "01/02/2006 10:00", "/data/tree", clock);
        classifyChanges(lists.baseline, lists.current, out);
    });
}

double timeScan(std::size_t size, unsigned threads) {
    const std::string root = ensureTree({size});
    PosixFileSystem fileSystem;
    ScanOptions options;
    options.threads = threads;
    EntryScan byName;
    scanTree(fileSystem, root, options, byName);  // warm
    return medianMilliseconds([&] { scanTree(fileSystem, root, options, byName); });
}

}  // namespace
}  // namespace tw::bench

int main(int argc, char** argv) {
    using namespace tw;
    if (argc < 3) {
        std::fprintf(stderr, "usage: thread_scaling sort|classify|scan SIZE [THREADS]\n");
        return 2;
    }
    const std::string job = argv[1];
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    const unsigned threads =
        argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
    double ms = 0;
    if (job == "sort") {
        ms = bench::timeSort(size);
    } else if (job == "classify") {
        ms = bench::timeClassify(size);
    } else if (job == "scan") {
        ms = bench::timeScan(size, threads);
    } else {
        std::fprintf(stderr, "unknown job %s\n", job.c_str());
        return 2;
    }
    std::printf("%s %zu: %u cpus, %.1f ms\n", job.c_str(), size, usableCpus(), ms);
    return 0;
}
