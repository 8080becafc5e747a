#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/scan/file_system.h"
#include "monitor/scan/scan_share.h"
#include "platform/io_error.h"

namespace tw {

// Counters a caller may watch while a scan runs (a progress line).
struct ScanProgress {
    std::atomic<std::uint64_t> entriesFound{0};
    std::atomic<std::uint64_t> foldersVisited{0};
};

struct ScanOptions {
    // SkipDirs: full paths of the folders to pass over, compared exactly once both they and
    // the folder's path are trimmed of blanks (as ArrayContainsLoop compares).
    std::vector<std::string> skipDirs;
    std::string nameFilter = ".";  // only names holding this text are tracked
    bool everyFile = false;        // every name is tracked: without the filter and hidden too
    unsigned threads = 0;          // 0: as the thread policy says (platform/parallel.h)
    // How many folders the scan may hold open for their subfolders; the others are reached
    // again through the names from the nearest one held. 0: a share of the open-file limit.
    unsigned heldFolders = 0;
    std::stop_token stop;  // a requested stop ends the scan between two folders
    ScanProgress* progress = nullptr;
};

// How far a scan got. Folders that could not be read are never silently taken for empty:
// the caller learns which they were, so that "could not read" is never reported as
// "deleted" (see scan_errors.h for what each failure means).
struct ScanOutcome {
    std::optional<IoError> rootError;        // the root itself could not be opened or read
    std::vector<IoError> unreadableFolders;  // passed over below the root, sorted by path
    // The tree changed under the scan at every one of its attempts: a folder that was listed
    // had gone, or was no longer a folder, when it was opened, or a folder read had changed
    // by the end of the walk. What the scan found may name files where they no longer are,
    // or miss files that were there all along.
    std::optional<IoError> treeChanged;
    bool cancelled = false;
    std::uint64_t foldersVisited = 0;
    // Files passed over since their names, or their folders' names, hold a line break, which
    // the share cannot keep (the report by name).
    std::uint64_t lineBreakFiles = 0;

    // The scan saw the tree as it stands, but for the folders it could not read.
    bool usable() const { return !rootError && !treeChanged && !cancelled; }
    bool complete() const { return usable() && unreadableFolders.empty(); }
    // Why the scan is not usable, in plain words; empty when it is.
    std::string trouble() const;
};

// How often a tree that changes under the scan is read before the scan gives up.
inline constexpr int kScanAttempts = 3;

// Walks the tree below `root` and hands every folder's tracked files to `share`: names
// holding the name filter, not hidden, and, unless the share keeps them, neither they nor
// their folder's name holding a line break. Subfolders whose full path
// is one of the skip folders are passed over with everything below them (the root itself is
// never skipped); links are never followed below the root, and every folder below it is
// opened relative to its parent. Folders are read in parallel. Once the walk is done every
// folder read is looked at again (folder_recheck.h); a tree that changed under the scan is
// read again, up to kScanAttempts times in all, and `share` then holds the last reading. What
// a reading met is said on standard error once, for the reading that counts. With
// `everyFile` the names without the filter and the hidden ones are tracked too.
ScanOutcome scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options,
                     ScanShare& share);

}  // namespace tw
