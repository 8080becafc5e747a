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
    std::int64_t changedNs = 0;   // st_ctim, which no one can set back
    FileId id;
    uid_t owner = 0;
    gid_t group = 0;
};

// What a folder's own lstat says of it, enough to tell that it changed: any entry added,
// removed or renamed in it moves its change time, which no program can set back.
struct FolderStamp {
    FileId id;
    std::int64_t modifiedNs = 0;  // st_mtim in nanoseconds since the epoch
    std::int64_t changedNs = 0;   // st_ctim
    friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
};

struct FolderListing {
    FileDescriptor folder;  // the folder, still open: its subfolders are opened relative to it
    FolderStamp stamp;      // taken before its entries were read
    std::vector<FolderEntry> entries;
    std::optional<IoError> openError;  // the folder could not be opened; `entries` is empty
    std::optional<IoError>
        readError;  // listing or examining an entry failed part-way; `entries` is partial
};

// A file opened below a folder (or the root, opened as a folder), or why it could not be.
struct OpenedFile {
    FileDescriptor file;
    std::optional<IoError> error;  // it could not be opened; `file` is not valid

    bool opened() const { return !error.has_value(); }
};

// How openFileBelow opens a file: its contents to be read (a regular file), or a symbolic
// link itself, for its target to be read with readlinkat.
enum class OpenAs { Contents, Link };

// Decides which non-folder names the scan will track, so that only those are examined.
using NameFilter = std::function<bool(std::string_view)>;

// The monitor's only way to the tree, for the scan and for the precise report's reads of
// file contents, so that tests can inject failures. Folders below the root are only ever
// reached from their parent's descriptor, one name at a time, so that a folder swapped for a
// link while the monitor reads cannot lead it out of the tree, and paths of any length can be
// read.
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

    // Opens the root the user named, at `path`, as a folder for files to be opened below it.
    // A link in its place is followed, as listRoot follows it.
    virtual OpenedFile openRoot(const std::string& path) = 0;

    // Opens the file that `below` names inside the open folder `folder` ("Docs/notes.txt"):
    // each folder on the way opened relative to the one before, and neither they nor the file
    // through a link. Its contents are opened without waiting (a FIFO in the file's place does
    // not hold the reader). `path` is the file's full path, for messages only.
    virtual OpenedFile openFileBelow(int folder, const std::string& below, const std::string& path,
                                     OpenAs as) = 0;

    // The stamp of the folder that `below` names inside the open folder `root` ("" for the
    // root itself), its last name not followed through a link; nothing when no folder stands
    // there now. `path` is the folder's full path, for messages only.
    virtual std::optional<FolderStamp> stampFolder(int root, const std::string& below,
                                                   const std::string& path) = 0;

    // The time the file system would give a change made now, in nanoseconds since the epoch:
    // a folder whose change time is as late as that may still change within the same tick
    // of the clock without its stamp showing it.
    virtual std::int64_t changeTimeNow() = 0;
};

// The real file system, through openat, getdents64 and fstatat. Safe to use from many
// threads.
class PosixFileSystem final : public FileSystem {
  public:
    FolderListing listRoot(const std::string& path, const NameFilter& wanted) override;
    FolderListing listFolder(int parent, const std::string& below, const std::string& path,
                             const NameFilter& wanted) override;
    OpenedFile openRoot(const std::string& path) override;
    OpenedFile openFileBelow(int folder, const std::string& below, const std::string& path,
                             OpenAs as) override;
    std::optional<FolderStamp> stampFolder(int root, const std::string& below,
                                           const std::string& path) override;
    std::int64_t changeTimeNow() override;
};

}  // namespace tw
