#pragma once

#include <span>
#include <string_view>

#include "monitor/scan/file_system.h"

namespace tw {

// The scan's one output: what it found in one folder, the files it tracks there (names
// holding the name filter, not hidden; with a line break only for a share that keeps such
// names) with their lstat facts.
struct ScannedFolder {
    std::string_view path;          // the full path
    std::string_view relativePath;  // below the monitored folder: "" for it, "Docs/2024" below
    std::string_view ownName;       // the folder's own name
    std::span<const FolderEntry> files;
};

// What a report mode takes of a scan, folder by folder, as the scan reads them. Folders are
// read by several workers at once; each hands over its folders with its own number, so that a
// share can keep a part per worker without a lock. What a share keeps does not depend on the
// order in which the folders come.
class ScanShare {
  public:
    virtual ~ScanShare() = default;

    // A reading of the whole tree begins, by `workers` workers: what an earlier reading left
    // goes (a tree that changes under the scan is read again).
    virtual void begin(unsigned workers) = 0;
    // The tracked files of one folder, from worker `worker` (below `workers`).
    virtual void take(unsigned worker, const ScannedFolder& folder) = 0;
    // Every worker is done with this reading.
    virtual void end() = 0;

    // Whether the share keeps files whose names, or whose folders' names, hold a line break
    // (CR or LF). A share that does not is handed none of them: the scan passes them over
    // and says so.
    virtual bool tracksLineBreakNames() const = 0;
};

}  // namespace tw
