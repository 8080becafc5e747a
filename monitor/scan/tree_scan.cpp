#include "monitor/scan/tree_scan.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "monitor/scan/folder_ancestry.h"
#include "monitor/scan/folder_path.h"
#include "monitor/scan/held_folders.h"
#include "monitor/scan/scan_errors.h"
#include "monitor/scan/skip_folders.h"
#include "monitor/scan/tracked_names.h"
#include "platform/diagnostics.h"
#include "platform/parallel.h"

namespace tw {
namespace {

struct FolderTask {
    std::string path;  // the full path: the root's path, then the path below the root
    std::string ownName;
    // The nearest folder above that is held open (null for the root), and the way from it
    // down to this folder: the folder's own name, or more names when the folders between
    // could not be held.
    std::shared_ptr<const HeldFolder> from;
    std::string below;
    std::shared_ptr<const FolderAncestry> ancestry;  // of the folder's parent; null for the root
};

// What one worker met; merged once all workers are done.
struct WorkerFindings {
    FolderFailures failures;
    std::uint64_t folders = 0;
};

class TreeWalk {
  public:
    TreeWalk(FileSystem& fileSystem, const std::string& root, const ScanOptions& options,
             ScanShare& share)
        : fileSystem_(fileSystem),
          options_(options),
          share_(share),
          rootPath_(withoutTrailingSlashes(root)),
          wanted_([this](std::string_view name) { return isCandidate(name); }),
          skipFolders_(options.skipDirs),
          heldFolders_(options.heldFolders) {}

    ScanOutcome run() {
        pending_.push_back({rootPath_, folderOwnName(rootPath_), nullptr, {}, nullptr});
        const unsigned threads = options_.threads != 0 ? options_.threads : defaultThreads();
        std::vector<WorkerFindings> findings(threads);
        share_.begin(threads);
        // Workers take folders from one stack, so those that start share the whole tree.
        runTasks(threads, [&](unsigned worker) { work(worker, findings[worker]); });
        return merge(findings);
    }

  private:
    bool isCandidate(std::string_view name) const {
        return isTrackedName(name, options_.nameFilter, options_.everyFile);
    }

    void work(unsigned worker, WorkerFindings& found) {
        for (;;) {
            FolderTask task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !pending_.empty() || busy_ == 0 || ended_; });
                if (ended_ || pending_.empty()) {
                    wake_.notify_all();
                    return;
                }
                task = std::move(pending_.back());
                pending_.pop_back();
                ++busy_;
            }
            std::vector<FolderTask> subfolders;
            const bool stop = options_.stop.stop_requested();
            if (!stop) {
                visit(std::move(task), worker, found, subfolders);
            }
            {
                const std::lock_guard lock(mutex_);
                if (stop) {
                    stopped_ = true;
                }
                // A tree that changed under the scan is read again from the start: the
                // rest of this reading is of no use.
                ended_ = ended_ || stopped_ || found.failures.treeChanged.has_value();
                for (auto& subfolder : subfolders) {
                    pending_.push_back(std::move(subfolder));
                }
                --busy_;
            }
            wake_.notify_all();
        }
    }

    void visit(FolderTask task, unsigned worker, WorkerFindings& found,
               std::vector<FolderTask>& subfolders) {
        const bool isRoot = task.from == nullptr;
        FolderListing listing = list(task);
        if (listing.openError) {
            found.failures.notOpened(isRoot, std::move(*listing.openError));
            return;
        }
        if (isMountLoop(task, listing)) {
            return;
        }
        if (listing.readError) {
            found.failures.partlyRead(task.path, *listing.readError);
        }
        ++found.folders;
        holdForSubfolders(task, listing);
        queueSubfolders(task, listing, subfolders);
        const std::span<const FolderEntry> files = keepTrackedFiles(task, listing.entries);
        share_.take(worker, {task.path, pathBelow(rootPath_, task.path), task.ownName, files});
        if (options_.progress != nullptr) {
            options_.progress->foldersVisited.fetch_add(1, std::memory_order_relaxed);
            options_.progress->entriesFound.fetch_add(files.size(), std::memory_order_relaxed);
        }
    }

    FolderListing list(const FolderTask& task) {
        if (task.from == nullptr) {
            return fileSystem_.listRoot(task.path, wanted_);
        }
        return fileSystem_.listFolder(task.from->get(), task.below, task.path, wanted_);
    }

    static bool isMountLoop(const FolderTask& task, const FolderListing& listing) {
        if (listing.id == FileId{} || !meetsAncestor(task.ancestry.get(), listing.id)) {
            return false;
        }
        reportProblem("passed over " + printableName(task.path) +
                      ": it is a folder that holds itself (a mount loop)");
        return true;
    }

    // Where the subfolders of a listed folder are opened from: the folder itself while the
    // budget allows holding it, otherwise the folder it was opened from. A folder without
    // subfolders lets go of its parent's descriptor, which no longer waits for it.
    void holdForSubfolders(FolderTask& task, FolderListing& listing) {
        const bool hasSubfolders =
            std::any_of(listing.entries.begin(), listing.entries.end(),
                        [](const auto& entry) { return entry.kind == FolderEntry::Kind::Folder; });
        if (!hasSubfolders) {
            task.from.reset();
        } else if (auto held = heldFolders_.hold(listing.folder, task.from == nullptr)) {
            task.from = std::move(held);
            task.below.clear();
        } else {
            task.below += '/';
        }
        listing.folder.reset();
    }

    // The subfolders to read next, those on the skip list passed over with all below them.
    void queueSubfolders(const FolderTask& task, FolderListing& listing,
                         std::vector<FolderTask>& subfolders) const {
        std::shared_ptr<const FolderAncestry> ancestry;
        for (auto& entry : listing.entries) {
            if (entry.kind != FolderEntry::Kind::Folder) {
                continue;
            }
            std::string path = joinPath(task.path, entry.name);
            if (!skipFolders_.empty() && ArrayContainsLoop(skipFolders_, path)) {
                continue;
            }
            if (!ancestry) {
                ancestry = std::make_shared<const FolderAncestry>(
                    FolderAncestry{listing.id, task.ancestry});
            }
            std::string below = task.below + entry.name;
            subfolders.push_back(
                {std::move(path), std::move(entry.name), task.from, std::move(below), ancestry});
        }
    }

    // The files of the folder that are tracked, moved to the front of `entries`. A name with
    // a line break cannot stand in the line-based snapshot: such a file, or every file of
    // such a folder, is passed over with one line.
    std::span<const FolderEntry> keepTrackedFiles(const FolderTask& task,
                                                  std::vector<FolderEntry>& entries) const {
        const bool folderNameHoldsLineBreak = holdsLineBreak(task.ownName);
        bool folderNameReported = false;
        std::size_t kept = 0;
        for (auto& entry : entries) {
            if (entry.kind == FolderEntry::Kind::Folder || !isCandidate(entry.name)) {
                continue;
            }
            if (holdsLineBreak(entry.name)) {
                reportProblem("passed over a file whose name holds a line break: " +
                              printableName(joinPath(task.path, entry.name)));
            } else if (folderNameHoldsLineBreak) {
                if (!std::exchange(folderNameReported, true)) {
                    reportProblem(
                        "passed over the files of a folder whose name holds a line break: " +
                        printableName(task.path));
                }
            } else {
                if (&entries[kept] != &entry) {
                    entries[kept] = std::move(entry);
                }
                ++kept;
            }
        }
        return {entries.data(), kept};
    }

    ScanOutcome merge(std::vector<WorkerFindings>& findings) {
        ScanOutcome outcome;
        for (auto& found : findings) {
            FolderFailures& failures = found.failures;
            std::move(failures.unreadable.begin(), failures.unreadable.end(),
                      std::back_inserter(outcome.unreadableFolders));
            if (failures.rootError) {
                outcome.rootError = std::move(failures.rootError);
            }
            if (failures.treeChanged) {
                outcome.treeChanged = std::move(failures.treeChanged);
            }
            outcome.foldersVisited += found.folders;
        }
        share_.end();
        std::sort(outcome.unreadableFolders.begin(), outcome.unreadableFolders.end(),
                  [](const IoError& a, const IoError& b) { return a.path < b.path; });
        outcome.cancelled = stopped_;
        return outcome;
    }

    FileSystem& fileSystem_;
    const ScanOptions& options_;
    ScanShare& share_;
    const std::string rootPath_;
    const NameFilter wanted_;
    const SkipFolders skipFolders_;
    HeldFolders heldFolders_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FolderTask> pending_;  // a stack: depth first keeps it short
    unsigned busy_ = 0;
    bool stopped_ = false;
    bool ended_ = false;  // stopped, or the tree changed: no further folder is read
};

}  // namespace

std::string ScanOutcome::trouble() const {
    if (rootError) {
        return "cannot read the monitored folder: " + rootError->describe();
    }
    if (treeChanged) {
        return "the tree kept changing while it was read (" + treeChanged->describe() + ", " +
               std::to_string(kScanAttempts) + " readings in a row)";
    }
    if (cancelled) {
        return "the scan was stopped";
    }
    return {};
}

ScanOutcome scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options,
                     ScanShare& share) {
    for (int attempt = 1;; ++attempt) {
        ScanOutcome outcome = TreeWalk(fileSystem, root, options, share).run();
        if (!outcome.treeChanged || outcome.cancelled || attempt == kScanAttempts) {
            return outcome;
        }
        reportProblem("the tree changed while it was read (" + outcome.treeChanged->describe() +
                      "); reading it again");
    }
}

}  // namespace tw
