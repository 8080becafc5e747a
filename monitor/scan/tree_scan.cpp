#include "monitor/scan/tree_scan.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "monitor/by_name/file_entry.h"
#include "platform/diagnostics.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace tw {
namespace {

// The folders from the root down to a folder, to recognise one that holds itself (a bind
// mount of an ancestor); links are never followed, so nothing else can loop.
struct Ancestry {
    FileId id;
    std::shared_ptr<const Ancestry> parent;
};

bool meetsAncestor(const Ancestry* ancestry, const FileId& id) {
    for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
        if (ancestry->id == id) {
            return true;
        }
    }
    return false;
}

// A listed folder's descriptor, kept while subfolders of it wait to be opened, and counted:
// a deep tree read by several threads must not run out of descriptors.
class HeldFolder {
  public:
    HeldFolder(FileDescriptor folder, std::atomic<unsigned>& held)
        : folder_(std::move(folder)), held_(held) {}
    ~HeldFolder() { held_.fetch_sub(1, std::memory_order_relaxed); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int get() const { return folder_.get(); }

  private:
    FileDescriptor folder_;
    std::atomic<unsigned>& held_;
};

// How many folder descriptors one scan may hold at once: a share of the process's limit.
unsigned heldFolderBudget() {
    constexpr rlim_t kMost = 256;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMost;
    }
    return static_cast<unsigned>(std::clamp<rlim_t>(limit.rlim_cur / 4, 1, kMost));
}

struct FolderTask {
    std::string path;  // the full path: the root's path, then the path below the root
    std::string ownName;
    // The nearest folder above that is held open (null for the root), and the way from it
    // down to this folder: the folder's own name, or more names when the folders between
    // could not be held.
    std::shared_ptr<const HeldFolder> from;
    std::string below;
    std::shared_ptr<const Ancestry> ancestry;  // of the folder's parent; null for the root
};

// What one worker found; merged once all workers are done.
struct WorkerFindings {
    EntryList entries;
    std::vector<IoError> unreadable;
    std::optional<IoError> rootError;
    std::optional<IoError> treeChanged;
    std::uint64_t folders = 0;
};

// A listed subfolder that is gone, or is no longer a folder (a link or a file in its place),
// when it is opened.
bool vanished(int errorNumber) {
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ELOOP;
}

FileFacts factsOf(const FolderEntry& entry) {
    return FileFacts{entry.mode, static_cast<std::uint64_t>(entry.size), entry.modifiedNs,
                     static_cast<std::uint64_t>(entry.id.device),
                     static_cast<std::uint64_t>(entry.id.inode)};
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The skip folders, trimmed, for a test in constant time per folder.
struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>()(text);
    }
};
using SkipSet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

SkipSet makeSkipSet(const std::vector<std::string>& skipDirs) {
    SkipSet set;
    for (const auto& folder : skipDirs) {
        set.emplace(trimBlanks(folder));
    }
    return set;
}

class TreeWalk {
  public:
    TreeWalk(FileSystem& fileSystem, const std::string& root, const ScanOptions& options)
        : fileSystem_(fileSystem),
          options_(options),
          rootPath_(withoutTrailingSlashes(root)),
          belowRoot_(rootPath_ == "/" ? 1 : rootPath_.size() + 1),
          wanted_([this](std::string_view name) { return isCandidate(name); }),
          skipDirs_(makeSkipSet(options.skipDirs)),
          heldBudget_(options.heldFolders != 0 ? options.heldFolders : heldFolderBudget()) {
        if (options.trackFiles) {
            files_.reserve(options.expectedFiles, options.expectedNameBytes);
        }
    }

    ScanResult run() {
        pending_.push_back({rootPath_, folderOwnName(rootPath_), nullptr, {}, nullptr});
        const unsigned threads = options_.threads != 0 ? options_.threads : defaultThreads();
        std::vector<WorkerFindings> findings(threads);
        // Workers take folders from one stack, so those that start share the whole tree.
        runTasks(threads, [&](unsigned i) { work(findings[i]); });
        return merge(findings);
    }

  private:
    bool isCandidate(std::string_view name) const {
        return name.find(options_.nameFilter) != std::string_view::npos && !isHiddenName(name);
    }

    // The folder's path below the root: "" for the root itself, "Docs/2024" below it; what
    // files are known by where their place in the tree matters.
    std::string_view relativePath(const FolderTask& task) const {
        return std::string_view(task.path).substr(std::min(belowRoot_, task.path.size()));
    }

    void work(WorkerFindings& found) {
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
                visit(std::move(task), found, subfolders);
            }
            {
                const std::lock_guard lock(mutex_);
                if (stop) {
                    stopped_ = true;
                }
                // A tree that changed under the scan is read again from the start: the
                // rest of this reading is of no use.
                ended_ = ended_ || stopped_ || found.treeChanged.has_value();
                for (auto& subfolder : subfolders) {
                    pending_.push_back(std::move(subfolder));
                }
                --busy_;
            }
            wake_.notify_all();
        }
    }

    FolderListing list(const FolderTask& task) {
        if (task.from == nullptr) {
            return fileSystem_.listRoot(task.path, wanted_);
        }
        return fileSystem_.listFolder(task.from->get(), task.below, task.path, wanted_);
    }

    // Where the subfolders of a listed folder are opened from: the folder itself while the
    // budget allows holding it, otherwise the folder it was opened from.
    void holdForSubfolders(FolderTask& task, FolderListing& listing) {
        const bool isRoot = task.from == nullptr;
        if (isRoot || held_.fetch_add(1, std::memory_order_relaxed) < heldBudget_) {
            if (isRoot) {
                held_.fetch_add(1, std::memory_order_relaxed);
            }
            task.from = std::make_shared<const HeldFolder>(std::move(listing.folder), held_);
            task.below.clear();
            return;
        }
        held_.fetch_sub(1, std::memory_order_relaxed);
        task.below += '/';
    }

    void visit(FolderTask task, WorkerFindings& found, std::vector<FolderTask>& subfolders) {
        const bool isRoot = task.from == nullptr;
        FolderListing listing = list(task);
        if (listing.openError) {
            if (isRoot) {
                reportProblem("cannot read the monitored folder: " + listing.openError->describe());
                found.rootError = std::move(listing.openError);
            } else if (vanished(listing.openError->errorNumber)) {
                found.treeChanged = std::move(listing.openError);
            } else {
                reportProblem("passed over a folder that cannot be read: " +
                              listing.openError->describe());
                found.unreadable.push_back(std::move(*listing.openError));
            }
            return;
        }
        if (listing.id != FileId{} && meetsAncestor(task.ancestry.get(), listing.id)) {
            reportProblem("passed over " + printableName(task.path) +
                          ": it is a folder that holds itself (a mount loop)");
            return;
        }
        if (listing.readError) {
            reportProblem("could not read all of a folder: " + listing.readError->describe());
            found.unreadable.push_back(
                IoError{listing.readError->operation, task.path, listing.readError->errorNumber});
        }
        ++found.folders;
        const bool hasSubfolders =
            std::any_of(listing.entries.begin(), listing.entries.end(),
                        [](const auto& entry) { return entry.kind == FolderEntry::Kind::Folder; });
        if (hasSubfolders) {
            holdForSubfolders(task, listing);
        } else {
            task.from.reset();  // the parent's descriptor goes once its last subfolder is open
        }
        listing.folder.reset();
        const auto ancestry = std::make_shared<const Ancestry>(Ancestry{listing.id, task.ancestry});
        std::size_t tracked = 0;
        const bool folderNameHoldsLineBreak = holdsLineBreak(task.ownName);
        bool folderNameReported = false;
        TrackedFiles folderFiles;
        std::optional<TrackedFiles::Folder> filesFolder;
        for (auto& entry : listing.entries) {
            if (entry.kind == FolderEntry::Kind::Folder) {
                std::string path = joinPath(task.path, entry.name);
                if (!skipDirs_.empty() && skipDirs_.count(trimBlanks(path)) != 0) {
                    continue;
                }
                std::string below = task.below + entry.name;
                subfolders.push_back({std::move(path), std::move(entry.name), task.from,
                                      std::move(below), ancestry});
                continue;
            }
            if (!isCandidate(entry.name)) {
                continue;
            }
            if (holdsLineBreak(entry.name)) {
                reportProblem("passed over a file whose name holds a line break: " +
                              printableName(joinPath(task.path, entry.name)));
                continue;
            }
            if (folderNameHoldsLineBreak) {
                if (!folderNameReported) {
                    reportProblem(
                        "passed over the files of a folder whose name holds a line "
                        "break: " +
                        printableName(task.path));
                    folderNameReported = true;
                }
                continue;
            }
            if (options_.trackFiles) {
                if (!filesFolder) {
                    filesFolder = folderFiles.addFolder(relativePath(task));
                }
                folderFiles.add(*filesFolder, entry.name, factsOf(entry));
            }
            found.entries.push_back(
                makeFileEntry(entry.name, task.ownName, attributeNumberOf(entry.mode)));
            ++tracked;
        }
        if (!folderFiles.empty()) {
            // One store for all threads, a folder at a time: no copy of them all at the end.
            const std::lock_guard lock(filesMutex_);
            files_.append(std::move(folderFiles));
        }
        if (options_.progress != nullptr) {
            options_.progress->foldersVisited.fetch_add(1, std::memory_order_relaxed);
            options_.progress->entriesFound.fetch_add(tracked, std::memory_order_relaxed);
        }
    }

    ScanResult merge(std::vector<WorkerFindings>& findings) {
        ScanResult result;
        std::vector<EntryList> lists;
        for (auto& found : findings) {
            lists.push_back(std::move(found.entries));
            std::move(found.unreadable.begin(), found.unreadable.end(),
                      std::back_inserter(result.outcome.unreadableFolders));
            if (found.rootError) {
                result.outcome.rootError = std::move(found.rootError);
            }
            if (found.treeChanged) {
                result.outcome.treeChanged = std::move(found.treeChanged);
            }
            result.outcome.foldersVisited += found.folders;
        }
        result.entries = sortedJoin(lists);
        result.files = std::move(files_);
        result.files.sort();
        std::sort(result.outcome.unreadableFolders.begin(), result.outcome.unreadableFolders.end(),
                  [](const IoError& a, const IoError& b) { return a.path < b.path; });
        result.outcome.cancelled = stopped_;
        return result;
    }

    FileSystem& fileSystem_;
    const ScanOptions& options_;
    const std::string rootPath_;
    const std::size_t belowRoot_;  // where the path below the root begins in a folder's path
    const NameFilter wanted_;
    const SkipSet skipDirs_;
    const unsigned heldBudget_;
    std::atomic<unsigned> held_{0};

    std::mutex filesMutex_;
    TrackedFiles files_;  // with trackFiles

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

ScanResult scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options) {
    for (int attempt = 1;; ++attempt) {
        ScanResult result = TreeWalk(fileSystem, root, options).run();
        if (!result.outcome.treeChanged || result.outcome.cancelled || attempt == kScanAttempts) {
            return result;
        }
        reportProblem("the tree changed while it was read (" +
                      result.outcome.treeChanged->describe() + "); reading it again");
    }
}

std::vector<std::string> splitSkipText(std::string_view skipText) {
    std::vector<std::string> pieces;
    for (const auto piece : splitAt(trimBlanks(skipText), ';')) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

bool ArrayContainsLoop(const std::vector<std::string>& values, std::string_view target) {
    const auto wanted = trimBlanks(target);
    return std::any_of(values.begin(), values.end(),
                       [&](const std::string& value) { return trimBlanks(value) == wanted; });
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path.append(name);
    return path;
}

std::string folderOwnName(const std::string& path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") {
        return "";
    }
    const auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (name == "." || name == ".." || name.empty()) {
        // "." names the working folder: its own name is that of the real folder.
        char resolved[PATH_MAX];
        if (::realpath(trimmed.empty() ? "." : trimmed.c_str(), resolved) != nullptr) {
            return folderOwnName(resolved);
        }
    }
    return name;
}

}  // namespace tw
