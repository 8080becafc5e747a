#include "monitor/precise/precise_scan.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <vector>

#include "monitor/scan/tracked_names.h"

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

void PreciseScan::expect(std::size_t files, std::size_t nameBytes) {
    expectedFiles_ = files;
    expectedNameBytes_ = nameBytes;
}

void PreciseScan::begin(unsigned workers) {
    entries_.begin(workers);
    files_ = TrackedFiles();
    files_.reserve(expectedFiles_, expectedNameBytes_);
    // Before any file is looked at: every file's times can then be weighed against it.
    files_.setScannedAt(fileSystemNow());
}

void PreciseScan::take(unsigned worker, const ScannedFolder& folder) {
    if (folder.files.empty()) {
        entries_.take(worker, folder);
        return;
    }
    const auto lineBreak = [](const FolderEntry& file) { return holdsLineBreak(file.name); };
    if (holdsLineBreak(folder.ownName)) {
        entries_.take(worker, {folder.path, folder.relativePath, folder.ownName, {}});
    } else if (std::any_of(folder.files.begin(), folder.files.end(), lineBreak)) {
        std::vector<FolderEntry> lines;
        std::remove_copy_if(folder.files.begin(), folder.files.end(), std::back_inserter(lines),
                            lineBreak);
        entries_.take(worker, {folder.path, folder.relativePath, folder.ownName, lines});
    } else {
        entries_.take(worker, folder);
    }
    TrackedFiles folderFiles;
    const TrackedFiles::Folder at = folderFiles.addFolder(folder.relativePath);
    for (const FolderEntry& file : folder.files) {
        folderFiles.add(at, file.name, factsOf(file));
    }
    // One store for all workers, a folder at a time: no copy of them all at the end.
    const std::lock_guard lock(mutex_);
    files_.append(std::move(folderFiles));
}

void PreciseScan::end() {
    entries_.end();
    files_.sort();
}

}  // namespace tw
