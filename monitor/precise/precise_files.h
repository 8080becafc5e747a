#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/by_name/entry_list.h"

namespace tw {

// What lstat tells of a tracked file, as the precise report compares it.
struct FileFacts {
    std::uint32_t mode = 0;  // st_mode: the file type and the permission bits
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since the epoch
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

FileFacts fileFactsOf(const struct stat& info);

// The permission bits of a mode, as chmod sets them.
constexpr std::uint32_t permissionBits(std::uint32_t mode) {
    return mode & 07777U;
}

// The tracked files of one scan, each known by its path relative to the monitored folder:
// the folder ("" for the monitored folder itself, "/" between folders) and the name. Folder
// paths are kept once and names side by side in one block, so that a million files take
// about 60 bytes each. Files are identified by their position, which sort() changes.
class TrackedFiles {
  public:
    using Folder = std::uint32_t;

    // A folder for the files added after it; a folder added twice is one folder once sorted.
    Folder addFolder(std::string_view relativePath);
    void add(Folder folder, std::string_view name, const FileFacts& facts);
    // Takes over the folders and files of `other` (the findings of another scan thread).
    void append(TrackedFiles&& other);
    // Room for this many files and bytes of names, so that appending takes no more.
    void reserve(std::size_t files, std::size_t nameBytes);

    // Orders the files by folder path, then by name, both byte for byte: the order in which
    // two scans are walked side by side.
    void sort();

    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    std::size_t folderCount() const { return folders_.size(); }
    std::size_t nameBytes() const { return names_.size(); }

    std::string_view folderOf(std::size_t file) const { return folders_[files_[file].folder]; }
    Folder folderIndexOf(std::size_t file) const { return files_[file].folder; }
    std::string_view folderPath(Folder folder) const { return folders_[folder]; }
    std::string_view nameOf(std::size_t file) const;
    FileFacts factsOf(std::size_t file) const;
    // The folder, "/" and the name; the name alone in the monitored folder.
    std::string pathOf(std::size_t file) const;

  private:
    void putBlocksInFolderOrder();
    void sortNamesWithinFolders();

    struct File {
        std::uint64_t size;
        std::int64_t mtimeNs;
        std::uint64_t device;
        std::uint64_t inode;
        std::uint32_t mode;
        Folder folder;
        std::uint32_t nameOffset;  // into names_
        std::uint16_t nameSize;    // a name is at most NAME_MAX (255) bytes
    };

    std::vector<std::string> folders_;
    std::vector<File> files_;
    std::string names_;
};

// The order in which TrackedFiles::sort() leaves files: by folder, then by name.
bool pathLess(std::string_view folderA, std::string_view nameA, std::string_view folderB,
              std::string_view nameB);

// "Docs/notes.txt" of folder "Docs" and name "notes.txt"; "notes.txt" in the monitored folder.
std::string joinRelative(std::string_view folder, std::string_view name);

// The file entries of `files` as the scan makes them ("notes.txt; Docs;420"), in list order;
// a file of the monitored folder itself has its own name, `rootOwnName`.
EntryList entriesOf(const TrackedFiles& files, std::string_view rootOwnName);

// The files of `baseline` that lie in one of `folders` (paths relative to the monitored
// folder) or below it, and that `current` lacks, sorted: what the last scan knew of folders
// that could not be read this time, for `current` to keep.
TrackedFiles filesMissingBelow(const TrackedFiles& current, const TrackedFiles& baseline,
                               const std::vector<std::string>& folders);

}  // namespace tw
