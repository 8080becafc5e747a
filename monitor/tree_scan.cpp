#include "monitor/tree_scan.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "monitor/file_entry.h"
#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tw {
namespace {

// The folders from the root down to a folder, to recognise one that holds itself (a bind
// mount of an ancestor); links are never followed, so nothing else can loop.
struct Ancestry {
    FolderId id;
    std::shared_ptr<const Ancestry> parent;
};

bool meetsAncestor(const Ancestry* ancestry, const FolderId& id) {
    for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
        if (ancestry->id == id) {
            return true;
        }
    }
    return false;
}

struct FolderTask {
    std::string path;
    std::string ownName;
    std::shared_ptr<const Ancestry> ancestry;  // of the folder's parent; null for the root
};

// What one worker found; merged once all workers are done.
struct WorkerFindings {
    EntryList entries;
    std::vector<IoError> unreadable;
    IoResult rootError;
    std::uint64_t folders = 0;
};

bool vanished(int errorNumber) {
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ELOOP;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

class TreeWalk {
  public:
    TreeWalk(FileSystem& fileSystem, const std::string& root, const ScanOptions& options)
        : fileSystem_(fileSystem),
          options_(options),
          rootPath_(withoutTrailingSlashes(root)),
          wanted_([this](std::string_view name) { return isCandidate(name); }) {
        if (!trimBlanks(options.skipText).empty()) {
            skipDirs_ = splitSkipText(options.skipText);
        }
    }

    ScanResult run() {
        pending_.push_back({rootPath_, folderOwnName(rootPath_), nullptr});
        unsigned threads = options_.threads;
        if (threads == 0) {
            threads = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
        }
        std::vector<WorkerFindings> findings(threads);
        {
            std::vector<std::jthread> workers;
            for (unsigned i = 1; i < threads; ++i) {
                workers.emplace_back([this, &findings, i] { work(findings[i]); });
            }
            work(findings[0]);
        }
        return merge(findings);
    }

  private:
    bool isCandidate(std::string_view name) const {
        return name.find(options_.nameFilter) != std::string_view::npos && !isHiddenName(name);
    }

    void work(WorkerFindings& found) {
        for (;;) {
            FolderTask task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !pending_.empty() || busy_ == 0 || stopped_; });
                if (stopped_ || pending_.empty()) {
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
                visit(task, found, subfolders);
            }
            {
                const std::lock_guard lock(mutex_);
                if (stop) {
                    stopped_ = true;
                }
                for (auto& subfolder : subfolders) {
                    pending_.push_back(std::move(subfolder));
                }
                --busy_;
            }
            wake_.notify_all();
        }
    }

    void visit(const FolderTask& task, WorkerFindings& found, std::vector<FolderTask>& subfolders) {
        const bool isRoot = task.ancestry == nullptr;
        FolderListing listing = fileSystem_.listFolder(task.path, isRoot, wanted_);
        if (listing.openError) {
            if (isRoot) {
                reportProblem("cannot read the monitored folder: " + listing.openError->describe());
                found.rootError = std::move(listing.openError);
            } else if (!vanished(listing.openError->errorNumber)) {
                reportProblem("passed over a folder that cannot be read: " +
                              listing.openError->describe());
                found.unreadable.push_back(std::move(*listing.openError));
            }
            return;
        }
        if (listing.id != FolderId{} && meetsAncestor(task.ancestry.get(), listing.id)) {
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
        const auto ancestry = std::make_shared<const Ancestry>(Ancestry{listing.id, task.ancestry});
        std::size_t tracked = 0;
        bool folderNameReported = false;
        for (auto& entry : listing.entries) {
            if (entry.kind == FolderEntry::Kind::Folder) {
                std::string path = joinPath(task.path, entry.name);
                if (!skipDirs_.empty() && ArrayContainsLoop(skipDirs_, path)) {
                    continue;
                }
                subfolders.push_back({std::move(path), std::move(entry.name), ancestry});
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
            if (holdsLineBreak(task.ownName)) {
                if (!folderNameReported) {
                    reportProblem(
                        "passed over the files of a folder whose name holds a line "
                        "break: " +
                        printableName(task.path));
                    folderNameReported = true;
                }
                continue;
            }
            found.entries.push_back(
                makeFileEntry(entry.name, task.ownName, attributeNumberOf(entry.mode)));
            ++tracked;
        }
        if (options_.progress != nullptr) {
            options_.progress->foldersVisited.fetch_add(1, std::memory_order_relaxed);
            options_.progress->entriesFound.fetch_add(tracked, std::memory_order_relaxed);
        }
    }

    ScanResult merge(std::vector<WorkerFindings>& findings) {
        ScanResult result;
        std::size_t total = 0;
        for (const auto& found : findings) {
            total += found.entries.size();
        }
        result.entries.reserve(total);
        for (auto& found : findings) {
            std::move(found.entries.begin(), found.entries.end(),
                      std::back_inserter(result.entries));
            found.entries = EntryList();
            std::move(found.unreadable.begin(), found.unreadable.end(),
                      std::back_inserter(result.outcome.unreadableFolders));
            if (found.rootError) {
                result.outcome.rootError = std::move(found.rootError);
            }
            result.outcome.foldersVisited += found.folders;
        }
        sortEntries(result.entries);
        std::sort(result.outcome.unreadableFolders.begin(), result.outcome.unreadableFolders.end(),
                  [](const IoError& a, const IoError& b) { return a.path < b.path; });
        result.outcome.cancelled = stopped_;
        return result;
    }

    FileSystem& fileSystem_;
    const ScanOptions& options_;
    const std::string rootPath_;
    const NameFilter wanted_;
    std::vector<std::string> skipDirs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<FolderTask> pending_;  // a stack: depth first keeps it short
    unsigned busy_ = 0;
    bool stopped_ = false;
};

}  // namespace

ScanResult scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options) {
    return TreeWalk(fileSystem, root, options).run();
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
    return std::any_of(values.begin(), values.end(), [&](const std::string& value) {
        return equalsIgnoreCase(trimBlanks(value), wanted);
    });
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
