#pragma once

#include <cstddef>
#include <string>

#include "monitor/cycle/monitor.h"

namespace tw::bench {

// A cycle ready to run: the benchmark tree with 1% of its files changed, and a program
// folder whose snapshot holds the baseline of the tree before the change.
struct CycleSetup {
    explicit CycleSetup(std::size_t files);

    // A monitor of the changed tree with the old baseline loaded, as after a start; for the
    // precise report, with the precise baseline too.
    Monitor startMonitor(FileSystem& fileSystem, const Clock& clock, bool precise = false) const;

    std::string changedRoot;
    std::string programFolder;     // ends in "/"
    std::string baselineSnapshot;  // the snapshot to start each cycle from
    std::string preciseBaseline;   // the precise snapshot of the same generation
};

}  // namespace tw::bench
