#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/precise/precise_change.h"
#include "monitor/precise/precise_files.h"
#include "monitor/scan/file_system.h"

namespace tw {

// How the precise classification may read files to find copies.
struct CopyReading {
    // The monitored folder, and the file system to read it through; without either no file
    // is read, so no copy is found.
    FileSystem* fileSystem = nullptr;
    std::string root;
    // Beyond twice the bytes of the new files, what one cycle may read for comparisons.
    std::uint64_t allowance = std::uint64_t{64} << 20;
    std::stop_token stop;
};

struct PreciseOutcome {
    std::vector<PreciseChange> changes;  // in the order of sortChanges
    std::uint64_t bytesCompared = 0;     // read to compare contents
    std::uint64_t readingBudget = 0;     // what this cycle could have read
    std::size_t notCompared = 0;         // new files left "Added" once the budget was spent
};

// Every change between two scans, each once, decided in this order:
// 1. a path in both: Modified when its size, modification time or inode changed (an editor or
//    a package manager renames a new file over the old one), else Permissions when only its
//    permission bits changed;
// 2. a path that is gone and a new path that are one file (device, inode, size and
//    modification time): Moved;
// 3. a gone path and a new path of the same name, kind, size and modification time (a move
//    across file systems, or a copy that kept them followed by a delete): Moved;
// 4. a new path whose bytes equal those of a file that is still there unchanged: Copied from
//    it, preferring the same name, then the nearest folder. Only files of equal size are read,
//    within the budget of `reading`; empty files and new names of a file that is already there
//    (hard links) are no copies;
// 5. the rest: Added and Deleted.
// Where several gone and new paths could pair, the same name goes first, then the nearest
// folders. Both lists must be sorted.
PreciseOutcome classifyPrecisely(const TrackedFiles& baseline, const TrackedFiles& current,
                                 const CopyReading& reading);

// The number of folder steps between two folders ("" the monitored folder): up from one to
// the folder that holds both, then down to the other.
std::size_t folderDistance(std::string_view from, std::string_view to);

}  // namespace tw
