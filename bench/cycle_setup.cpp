#include "cycle_setup.h"

#include <filesystem>

#include "monitor/snapshot.h"
#include "monitor/tree_scan.h"
#include "tree_generator.h"

namespace tw::bench {

CycleSetup::CycleSetup(std::size_t files) {
    const TreeShape shape{files};
    const std::string original = ensureTree(shape);
    changedRoot = ensureChangedTree(shape, 1.0, 7);
    programFolder = benchFolder() + "/cycle-" + std::to_string(files) + "/";
    baselineSnapshot = programFolder + "baseline.txt";
    if (!std::filesystem::exists(baselineSnapshot)) {
        // The folders of both trees have the same names, so the original's entries are the
        // changed tree's baseline.
        std::filesystem::create_directories(programFolder);
        PosixFileSystem fileSystem;
        const ScanResult before = scanTree(fileSystem, original, {});
        writeSnapshot(baselineSnapshot, changedRoot, "01/02/2006 10:00", before.entries);
    }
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
