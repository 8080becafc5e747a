#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/entry_list.h"
#include "monitor/file_system.h"
#include "platform/io_error.h"

namespace tw {

// Counters a caller may watch while a scan runs (a progress line).
struct ScanProgress {
    std::atomic<std::uint64_t> entriesFound{0};
    std::atomic<std::uint64_t> foldersVisited{0};
};

struct ScanOptions {
    std::string skipText;  // folder paths separated by ";", matched as ArrayContainsLoop does
    std::string nameFilter = ".";  // only names holding this text are tracked
    unsigned threads = 0;          // 0: one per core, at most 8
    std::stop_token stop;          // a requested stop ends the scan between two folders
    ScanProgress* progress = nullptr;
};

// How far a scan got. Folders that could not be read are never silently taken for empty:
// the caller learns which they were, so that "could not read" is never reported as
// "deleted".
struct ScanOutcome {
    IoResult rootError;                      // the root itself could not be opened or read
    std::vector<IoError> unreadableFolders;  // passed over below the root, sorted by path
    bool cancelled = false;
    std::uint64_t foldersVisited = 0;

    bool complete() const { return !rootError && unreadableFolders.empty() && !cancelled; }
};

struct ScanResult {
    EntryList entries;  // sorted as entryLess orders them
    ScanOutcome outcome;
};

// Walks the tree below `root` and builds the entry of every tracked file: names holding the
// name filter, not hidden, not holding a line break. Subfolders whose full path the skip
// text names are passed over with everything below them (the root itself is never skipped);
// links are never followed below the root. Folders are read in parallel; the result does
// not depend on the order in which they were read.
ScanResult scanTree(FileSystem& fileSystem, const std::string& root, const ScanOptions& options);

// SkipDirs: the trimmed skip text split at ";" (the pieces themselves not trimmed).
std::vector<std::string> splitSkipText(std::string_view skipText);

// True when one element of `values` equals `target` once both are trimmed of blanks and
// case-folded.
bool ArrayContainsLoop(const std::vector<std::string>& values, std::string_view target);

// The full path of `name` inside `folder`, with exactly one "/" between them.
std::string joinPath(std::string_view folder, std::string_view name);

// The own name of a folder: its last path component ("" for "/").
std::string folderOwnName(const std::string& path);

}  // namespace tw
