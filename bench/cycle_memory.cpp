// Peak memory of one comparison cycle, in a process of its own: cycle_memory FILES [precise]
// prints the resident memory at the peak of a cycle over the changed benchmark tree of that
// many files (by name, or precisely), with the number and size of the change lines it
// produced.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_support.h"
#include "cycle_setup.h"
#include "monitor/cycle/monitor.h"
#include "notify/report_file.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
    using namespace tw;
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const bench::CycleSetup setup(files);
    PosixFileSystem fileSystem;
    const SystemClock clock;
    const bool precise = argc > 2 && std::strcmp(argv[2], "precise") == 0;
    Monitor monitor = setup.startMonitor(fileSystem, clock, precise);
    ReportFile report(setup.programFolder);
    report.prepare();
    const long before = bench::peakResidentBytes();
    const CycleOutcome outcome = monitor.CompareLists(report, nullptr);
    const long peak = bench::peakResidentBytes();
    std::size_t lineBytes = 0;
    monitor.changes().List3.forEach([&](std::string_view line) { lineBytes += line.size(); });
    std::printf(
        "%s cycle over %zu entries: %zu change lines (%.1f MB of text), peak resident memory "
        "%.1f MB (%.1f MB after loading the baseline)%s\n",
        precise ? "precise" : "by-name", monitor.byName().List2.size(),
        monitor.changes().List3.size(), static_cast<double>(lineBytes) / 1e6,
        static_cast<double>(peak) / 1e6, static_cast<double>(before) / 1e6,
        outcome.changed() ? "" : " -- no changes found");
    return 0;
}
