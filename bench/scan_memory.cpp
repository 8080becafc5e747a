// Peak memory of one scan, in a process of its own: scan_memory FILES prints the resident
// memory before and at the peak of scanning the benchmark tree of that many files.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "monitor/by_name/entry_scan.h"
#include "monitor/scan/tree_scan.h"
#include "tree_generator.h"

int main(int argc, char** argv) {
    using namespace tw;
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const std::string root = bench::ensureTree({files});
    const long before = bench::peakResidentBytes();
    PosixFileSystem fileSystem;
    EntryScan byName;
    scanTree(fileSystem, root, {}, byName);
    const EntryList result = byName.takeEntries();
    const long peak = bench::peakResidentBytes();
    std::printf("scan of %zu entries: peak resident memory %.1f MB (%.1f MB before the scan)\n",
                result.size(), static_cast<double>(peak) / 1e6, static_cast<double>(before) / 1e6);
    return 0;
}
