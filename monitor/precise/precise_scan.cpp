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

void PreciseScan::compareWith(const TrackedFiles& baseline) {
    baseline_ = &baseline;
}

void PreciseScan::begin(unsigned /*workers*/) {
    files_ = TrackedFiles();
    if (baseline_ != nullptr) {
        // A little more than the baseline, whose names a file it has keeps: the names of
        // new files alone are the scan's own.
        const TrackedFiles& before = *baseline_;
        files_.reserve(before.size() + before.size() / 32, before.nameBytes() / 32,
                       before.folderBytes() + before.folderBytes() / 32);
        files_.shareNamesWith(before);
    }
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
    TrackedFiles::Range before;  // the baseline's files of the folder, whose names are taken
    if (baseline_ != nullptr) {
        folderFiles.shareNamesWith(*baseline_);
        before = baseline_->filesIn(folder.relativePath);
    }
    for (const FolderEntry& file : folder.files) {
        const std::size_t named =
            before.first == before.last ? before.last : baseline_->fileNamed(before, file.name);
        if (named == before.last) {
            folderFiles.add(at, file.name, factsOf(file));
        } else {
            folderFiles.addNamedAs(at, *baseline_, named, factsOf(file));
        }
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
