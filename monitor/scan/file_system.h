#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/io_error.h"

namespace tw {

// Device and inode: what a file or folder is, whatever its name.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// What the scan needs to know of one name in a folder.
struct FolderEntry {
    enum class Kind : unsigned char {
        Folder,  // a real folder, to be descended
        Other,   // anything else, links to folders included: a file to the scan
    };
    std::string name;
    Kind kind = Kind::Other;
    // The entry's own lstat data; only set for Kind::Other.
    unsigned mode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // st_mtim in nanoseconds since the epoch
    FileId id;
};

struct FolderListing {
    FileDescriptor folder;  // the folder, still open: its subfolders are opened relative to it
    FileId id;
    std::vector<FolderEntry> entries;
    std::optional<IoError> openError;  // the folder could not be opened; `entries` is empty
    std::optional<IoError>
        readError;  // listing or examining an entry failed part-way; `entries` is partial
};

// Decides which non-folder names the scan will track, so that only those are examined.
using NameFilter = std::function<bool(std::string_view)>;

// The scan's only way to the file system, so that tests can inject failures. Folders below
// the root are only ever reached from their parent's descriptor, one name at a time, so that
// a folder swapped for a link while the scan runs cannot lead it out of the tree, and paths of
// any length can be read.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Lists the root the user named, at `path`: all its subfolders, and those other entries
    // that `wanted` accepts, with their lstat data. A link in the place of the root is
    // followed.
    virtual FolderListing listRoot(const std::string& path, const NameFilter& wanted) = 0;

    // Lists the folder that `below` names inside the open folder `parent`: one name, or
    // several joined by "/", each opened relative to the one before and never through a
    // link. `path` is the folder's full path, for messages only.
    virtual FolderListing listFolder(int parent, const std::string& below, const std::string& path,
                                     const NameFilter& wanted) = 0;
};

// The real file system, through openat, getdents64 and fstatat. Safe to use from many
// threads.
class PosixFileSystem final : public FileSystem {
  public:
    FolderListing listRoot(const std::string& path, const NameFilter& wanted) override;
    FolderListing listFolder(int parent, const std::string& below, const std::string& path,
                             const NameFilter& wanted) override;
};

}  // namespace tw
