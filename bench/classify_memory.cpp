// Memory of one classification, in a process of its own: classify_memory ENTRIES [all]
// prints what the two lists take and the peak resident
// memory beyond both, for two lists of that many entries differing by 1% (or, with "all",
// with every entry's attributes changed).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "classify_lists.h"
#include "monitor/by_name/classification.h"
#include "platform/clock.h"

namespace {

// Resident and peak resident memory in bytes, from /proc/self/status.
long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long kilobytes = 0;
        if (key == field && status >> kilobytes) {
            return kilobytes * 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

// Starts the peak over from the memory in use now.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5\n";
    clear.flush();
    return static_cast<bool>(clear);
}

double megabytes(long bytes) {
    return static_cast<double>(bytes) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tw;
    const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const long start = statusBytes("VmRSS:");
    const bool all = argc > 2 && std::string(argv[2]) == "all";
    bench::ListPair lists =
        all ? bench::allChangedLists(entries, 1) : bench::changedLists(entries, 1.0, 1);
    ::malloc_trim(0);
    const long withLists = statusBytes("VmRSS:");
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot reset the peak memory (/proc/self/clear_refs)\n");
        return 1;
    }
    const SystemClock clock;
    SpooledLines lines;
    SpooledLines rows;
    ChangeWriter out(lines, rows, "01/02/2006 10:00", "/data/tree", clock);
    classifyChanges(lists.baseline, lists.current, out);
    const long peak = statusBytes("VmHWM:");
    std::printf(
        "classification of %zu + %zu entries (%s): %zu lines; lists %.1f MB, peak beyond them "
        "(the index, and the lines and rows as far as they are held) %.1f MB\n",
        lists.baseline.size(), lists.current.size(), all ? "all changed" : "1% changed",
        lines.size(), megabytes(withLists - start), megabytes(peak - withLists));
    return 0;
}
