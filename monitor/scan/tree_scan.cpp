#include "monitor/scan/tree_scan.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "monitor/scan/folder_ancestry.h"
#include "monitor/scan/folder_path.h"
#include "monitor/scan/folder_recheck.h"
#include "monitor/scan/held_folders.h"
#include "monitor/scan/scan_errors.h"
#include "monitor/scan/skip_folders.h"
#include "monitor/scan/tracked_names.h"
#include "platform/diagnostics.h"
#include "platform/parallel.h"
#include "platform/text.h"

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
    ReadFolders read;              // to be looked at again at the end
    std::int64_t unsureUntil = 0;  // the latest of theirs
    std::uint64_t lineBreakFiles = 0;
};

// One reading of the tree: how far it got, and, when it changed under the reading, until when
// a folder read may have changed unseen (0: none).
struct Reading {
    ScanOutcome outcome;
    std::int64_t unsureUntil = 0;
    std::vector<ScanLine> lines;  // sorted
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

    Reading run() {
        pending_.push_back({rootPath_, folderOwnName(rootPath_), nullptr, {}, nullptr});
        const unsigned threads = options_.threads != 0 ? options_.threads : defaultThreads();
        std::vector<WorkerFindings> findings(threads);
        if (options_.progress != nullptr) {  // a reading again counts from the start
            options_.progress->foldersVisited = 0;
            options_.progress->entriesFound = 0;
        }
        share_.begin(threads);
        // Workers take folders from one stack, so those that start share the whole tree.
        runTasks(threads, [&](unsigned worker) { work(worker, findings[worker]); });
        Reading reading{merge(findings), 0, {}};
        for (WorkerFindings& found : findings) {
            std::move(found.failures.lines.begin(), found.failures.lines.end(),
                      std::back_inserter(reading.lines));
        }
        std::sort(reading.lines.begin(), reading.lines.end());
        if (reading.outcome.usable()) {
            reading.unsureUntil = recheck(findings, reading.outcome);
        }
        // After the look again, whose record of every folder read is gone by then: the share
        // puts its findings in order with that room.
        share_.end();
        return reading;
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
        const std::int64_t readAt = fileSystem_.changeTimeNow();
        FolderListing listing = list(task);
        if (listing.openError) {
            found.failures.notOpened(isRoot, std::move(*listing.openError));
            return;
        }
        if (isMountLoop(task, listing, found)) {
            return;
        }
        if (listing.readError) {
            found.failures.partlyRead(task.path, *listing.readError);
        }
        ++found.folders;
        const std::string_view below = pathBelow(rootPath_, task.path);
        found.read.add(below, listing.stamp);
        found.unsureUntil = std::max(found.unsureUntil, unsureUntil(listing.stamp, readAt));
        holdForSubfolders(task, listing);
        if (isRoot) {
            root_ = task.from;
        }
        queueSubfolders(task, listing, subfolders);
        const std::span<const FolderEntry> files = keepTrackedFiles(task, listing.entries, found);
        share_.take(worker, {task.path, below, task.ownName, files});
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

    static bool isMountLoop(const FolderTask& task, const FolderListing& listing,
                            WorkerFindings& found) {
        if (listing.stamp.id == FileId{} || !meetsAncestor(task.ancestry.get(), listing.stamp.id)) {
            return false;
        }
        found.failures.lines.push_back(
            {Severity::Warning, "passed over " + printableName(task.path) +
                                    ": it is a folder that holds itself (a mount loop)"});
        return true;
    }

    // Where the subfolders of a listed folder are opened from: the folder itself while the
    // budget allows holding it, otherwise the folder it was opened from. A folder without
    // subfolders lets go of its parent's descriptor, which no longer waits for it. The root
    // is always held: every folder is looked at again from it once the walk is done.
    void holdForSubfolders(FolderTask& task, FolderListing& listing) {
        const bool isRoot = task.from == nullptr;
        const bool hasSubfolders =
            std::any_of(listing.entries.begin(), listing.entries.end(),
                        [](const auto& entry) { return entry.kind == FolderEntry::Kind::Folder; });
        if (!hasSubfolders && !isRoot) {
            task.from.reset();
        } else if (auto held = heldFolders_.hold(listing.folder, isRoot)) {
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
                    FolderAncestry{listing.stamp.id, task.ancestry});
            }
            std::string below = task.below + entry.name;
            subfolders.push_back(
                {std::move(path), std::move(entry.name), task.from, std::move(below), ancestry});
        }
    }

    // The files of the folder that are tracked, moved to the front of `entries`. A name with
    // a line break cannot stand in the line-based snapshot: unless the share keeps such files,
    // such a file, or every file of such a folder, is passed over with one line, and counted.
    std::span<const FolderEntry> keepTrackedFiles(const FolderTask& task,
                                                  std::vector<FolderEntry>& entries,
                                                  WorkerFindings& found) const {
        std::vector<ScanLine>& lines = found.failures.lines;
        const bool passOver = !share_.tracksLineBreakNames();
        const bool folderNameHoldsLineBreak = passOver && holdsLineBreak(task.ownName);
        bool folderNameReported = false;
        std::size_t kept = 0;
        for (auto& entry : entries) {
            if (entry.kind == FolderEntry::Kind::Folder) {
                continue;  // the other entries are those the listing's filter took
            }
            if (passOver && holdsLineBreak(entry.name)) {
                ++found.lineBreakFiles;
                lines.push_back(
                    {Severity::Warning, "passed over a file whose name holds a line break: " +
                                            printableName(joinPath(task.path, entry.name))});
            } else if (folderNameHoldsLineBreak) {
                ++found.lineBreakFiles;
                if (!std::exchange(folderNameReported, true)) {
                    lines.push_back(
                        {Severity::Warning,
                         "passed over the files of a folder whose name holds a line break: " +
                             printableName(task.path)});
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

    // Every folder read is looked at again: the reading is the tree as it stands only when
    // none changed since it was read. Until when a folder may have changed unseen, or 0.
    std::int64_t recheck(std::vector<WorkerFindings>& findings, ScanOutcome& outcome) {
        std::vector<ReadFolders> read;
        std::int64_t unsure = 0;
        for (WorkerFindings& found : findings) {
            read.push_back(std::move(found.read));
            unsure = std::max(unsure, found.unsureUntil);
        }
        const Recheck looked = lookAgain(fileSystem_, root_->get(), rootPath_, read, options_.stop);
        outcome.cancelled = options_.stop.stop_requested();
        if (looked.changed) {
            outcome.treeChanged =
                IoError{"read", *looked.changed, 0, "it changed before the whole tree was read"};
        }
        return unsure;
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
            outcome.lineBreakFiles += found.lineBreakFiles;
        }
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
    std::shared_ptr<const HeldFolder> root_;  // held until every folder was looked at again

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
        Reading reading = TreeWalk(fileSystem, root, options, share).run();
        ScanOutcome& outcome = reading.outcome;
        const bool last = attempt == kScanAttempts;
        if (outcome.treeChanged && !outcome.cancelled && !last) {
            reportProblem("the tree changed while it was read (" + outcome.treeChanged->describe() +
                          "); reading it again");
            continue;
        }
        const bool unsure = reading.unsureUntil != 0 && outcome.usable();
        if (!unsure || last) {
            if (unsure) {
                outcome.treeChanged = IoError{"read", withoutTrailingSlashes(root), 0,
                                              "its folders changed as they were read"};
            }
            for (const ScanLine& line : reading.lines) {
                reportProblem(line.text, line.severity);
            }
            return std::move(outcome);
        }
        // Folders that changed in the very tick they were read may have changed again unseen:
        // once that tick is past, a second reading can tell.
        waitPast(fileSystem, reading.unsureUntil, options.stop);
    }
}

}  // namespace tw
