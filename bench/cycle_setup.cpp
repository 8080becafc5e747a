/*
 * Prepares a program folder and a loaded monitor for measuring comparison cycles. The constructor
 * obtains the changed tree and its two baselines; startMonitor() then puts fresh snapshots into
 * the folder, passes the inputs and loads the baseline, so it can be called again after a cycle
 * has rewritten them.
 */
#include "cycle_setup.h"

#include <filesystem>
#include <stdexcept>

#include "monitor/by_name/snapshot.h"
#include "monitor/precise/precise_mode.h"
#include "monitor/precise/precise_snapshot.h"
#include "tree_generator.h"

namespace tw::bench {

CycleSetup::CycleSetup(std::size_t files) {
    const ChangedTree changed = ensureChangedTree({files}, 1.0, 7);
    changedRoot = changed.root;
    baselineSnapshot = changed.baselineSnapshot;
    preciseBaseline = changed.preciseBaseline;
    // The closing slash is needed because file names are appended directly.
    programFolder = benchFolder() + "/cycle-" + std::to_string(files) + "/";
    std::filesystem::create_directories(programFolder);
}

Monitor CycleSetup::startMonitor(FileSystem& fileSystem, const Clock& clock, bool precise) const {
    std::filesystem::remove(programFolder + "TWReport.txt");
    const std::string snapshot = programFolder + std::string(kSnapshotFileName);
    const std::string preciseSnapshot = programFolder + std::string(kPreciseSnapshotFileName);
    // Linking and copying below both fail if the target already exists.
    std::filesystem::remove(snapshot);
    std::filesystem::remove(preciseSnapshot);
    if (precise) {
        // Links keep the inode and time that tie the precise snapshot to the snapshot file;
        // the cycle replaces both by rename, so the originals stay as they are.
        std::filesystem::create_hard_link(baselineSnapshot, snapshot);
        std::filesystem::create_hard_link(preciseBaseline, preciseSnapshot);
    } else {
        // No precise snapshot is placed beside it, so a plain copy with a new inode will do.
        std::filesystem::copy_file(baselineSnapshot, snapshot);
    }
    Monitor monitor(programFolder, fileSystem, clock);
    MonitorInputs inputs;
    inputs.ParentDir = changedRoot;
    inputs.parentPathText = changedRoot;
    inputs.precise = precise;
    monitor.useInputs(inputs);
    monitor.PopulateList1(changedRoot);
    // The cast gives null in a by-name run, which skips the check. A precise run stops here rather
    // than measure a cycle without its baseline.
    if (const auto* mode = dynamic_cast<const PreciseMode*>(&monitor.reportMode());
        mode != nullptr && !mode->baseline().trusted()) {
        throw std::runtime_error("the precise baseline is not trusted: " +
                                 mode->baseline().distrust());
    }
    return monitor;
}

}  // namespace tw::bench
