#include "monitor/precise/precise_scan.h"

#include <ctime>

namespace tw {
namespace {

FileFacts factsOf(const FolderEntry& entry) {
    return FileFacts{entry.mode,
                     static_cast<std::uint64_t>(entry.size),
                     entry.modifiedNs,
                     static_cast<std::uint64_t>(entry.id.device),
                     static_cast<std::uint64_t>(entry.id.inode),
                     entry.changedNs,
                     static_cast<std::uint32_t>(entry.owner),
                     static_cast<std::uint32_t>(entry.group)};
}

// The file system's clock, which stamps the files' times: not the monitor's injected clock.
std::int64_t fileSystemNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void PreciseScan::expect(std::size_t files, std::size_t nameBytes, std::size_t folderBytes) {
    expectedFiles_ = files;
    expectedNameBytes_ = nameBytes;
    expectedFolderBytes_ = folderBytes;
}

void PreciseScan::begin(unsigned /*workers*/) {
    files_ = TrackedFiles();
    files_.reserve(expectedFiles_, expectedNameBytes_, expectedFolderBytes_);
    rootOwnName_.clear();
    // Before any file is looked at: every file's times can then be weighed against it.
    files_.setScannedAt(fileSystemNow());
}

void PreciseScan::take(unsigned /*worker*/, const ScannedFolder& folder) {
    if (folder.files.empty()) {
        return;
    }
    TrackedFiles folderFiles;
    const TrackedFiles::Folder at = folderFiles.addFolder(folder.relativePath);
    for (const FolderEntry& file : folder.files) {
        folderFiles.add(at, file.name, factsOf(file));
    }
    // One store for all workers, a folder at a time: no copy of them all at the end.
    const std::lock_guard lock(mutex_);
    if (folder.relativePath.empty()) {
        rootOwnName_ = folder.ownName;
    }
    files_.append(std::move(folderFiles));
}

void PreciseScan::end() {
    files_.sort();
}

}  // namespace tw
