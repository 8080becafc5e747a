#include "monitor/precise/precise_scan.h"

#include <ctime>
#include <utility>

#include "platform/file_digest.h"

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
    return nanoseconds(now);
}

}  // namespace

void PreciseScan::compareWith(const TrackedFiles& baseline) {
    baseline_ = &baseline;
}

void PreciseScan::begin(unsigned workers) {
    files_ = TrackedFiles();
    batches_.assign(workers, TrackedFiles());
    for (TrackedFiles& batch : batches_) {
        startBatch(batch);
    }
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

void PreciseScan::take(unsigned worker, const ScannedFolder& folder) {
    if (folder.files.empty()) {
        return;
    }
    TrackedFiles& batch = batches_[worker];
    const TrackedFiles::Folder at = batch.addFolder(folder.relativePath);
    TrackedFiles::Range before;  // the baseline's files of the folder, whose names are taken
    if (baseline_ != nullptr) {
        before = baseline_->filesIn(folder.relativePath);
    }
    for (const FolderEntry& file : folder.files) {
        const std::size_t named =
            before.first == before.last ? before.last : baseline_->fileNamed(before, file.name);
        if (named == before.last) {
            batch.add(at, file.name, factsOf(file));
        } else {
            batch.addNamedAs(at, *baseline_, named, factsOf(file));
        }
    }
    if (folder.relativePath.empty()) {
        const std::lock_guard lock(mutex_);
        rootOwnName_ = folder.ownName;
    }
    if (batch.size() >= kBatchFiles) {
        const std::lock_guard lock(mutex_);
        appendBatch(batch);
    }
}

void PreciseScan::end() {
    for (TrackedFiles& batch : batches_) {
        files_.append(std::move(batch));
    }
    batches_.clear();
    files_.sort();
}

void PreciseScan::startBatch(TrackedFiles& batch) const {
    if (baseline_ != nullptr) {
        batch.shareNamesWith(*baseline_);
    }
}

void PreciseScan::appendBatch(TrackedFiles& batch) {
    files_.append(std::move(batch));
    batch = TrackedFiles();
    startBatch(batch);
}

}  // namespace tw
