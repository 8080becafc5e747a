#include "cycle_setup.h"

#include <filesystem>

#include "monitor/snapshot.h"
#include "tree_generator.h"

namespace tw::bench {

CycleSetup::CycleSetup(std::size_t files) {
    const ChangedTree changed = ensureChangedTree({files}, 1.0, 7);
    changedRoot = changed.root;
    baselineSnapshot = changed.baselineSnapshot;
    programFolder = benchFolder() + "/cycle-" + std::to_string(files) + "/";
    std::filesystem::create_directories(programFolder);
}

Monitor CycleSetup::startMonitor(FileSystem& fileSystem, const Clock& clock) const {
    std::filesystem::remove(programFolder + "TWReport.txt");
    std::filesystem::copy_file(baselineSnapshot, programFolder + std::string(kSnapshotFileName),
                               std::filesystem::copy_options::overwrite_existing);
    Monitor monitor(programFolder, fileSystem, clock);
    monitor.ParentDir = changedRoot;
    monitor.parentPathText = changedRoot;
    monitor.PopulateList1(changedRoot);
    return monitor;
}

}  // namespace tw::bench
