#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_error.h"

namespace tw {

// What the scan needs to know of one name in a folder.
struct FolderEntry {
    enum class Kind : unsigned char {
        Folder,  // a real folder, to be descended
        Other,   // anything else, links to folders included: a file to the scan
    };
    std::string name;
    Kind kind = Kind::Other;
    unsigned mode = 0;  // st_mode of the entry itself (lstat); only set for Kind::Other
};

// Device and inode of a folder, to recognise a folder met again below itself.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FolderId&, const FolderId&) = default;
};

struct FolderListing {
    FolderId id;
    std::vector<FolderEntry> entries;
    IoResult openError;  // the folder could not be opened; `entries` is empty
    IoResult readError;  // listing or examining an entry failed part-way; `entries` is partial
};

// Decides which non-folder names the scan will track, so that only those are examined.
using NameFilter = std::function<bool(std::string_view)>;

// The scan's only way to the file system, so that tests can inject failures.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Lists the folder at `path`: all its subfolders, and those other entries that
    // `wanted` accepts, with their modes. A link in the place of `path` is followed only
    // when `followLink` is set (for the root the user named, never below it).
    virtual FolderListing listFolder(const std::string& path, bool followLink,
                                     const NameFilter& wanted) = 0;
};

// The real file system, through openat, readdir and fstatat. Safe to use from many threads.
class PosixFileSystem final : public FileSystem {
  public:
    FolderListing listFolder(const std::string& path, bool followLink,
                             const NameFilter& wanted) override;
};

}  // namespace tw
