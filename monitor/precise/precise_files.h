#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/by_name/entry_list.h"
#include "monitor/precise/digest_store.h"
#include "platform/content_digest.h"

namespace tw {

// An owner or group the precise snapshot did not record (one of an older version): no change
// of it is ever reported. No file has it, since chown takes it for "leave as it is".
inline constexpr std::uint32_t kUnknownOwner = 0xFFFFFFFFU;

// What lstat tells of a tracked file, as the precise report compares it. Device, inode,
// size, mtime and ctime are its stamp: while none of them changes, neither did its bytes.
struct FileFacts {
    std::uint32_t mode = 0;  // st_mode: the file type and the permission bits
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time in nanoseconds since the epoch
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t ctimeNs = 0;  // status change time, which no one can set back
    std::uint32_t uid = kUnknownOwner;
    std::uint32_t gid = kUnknownOwner;

    friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

FileFacts fileFactsOf(const struct stat& info);

// The permission bits of a mode, as chmod sets them.
constexpr std::uint32_t permissionBits(std::uint32_t mode) {
    return mode & 07777U;
}

// Whether two facts are of one stamp: the same device, inode, size, mtime and ctime.
bool sameStamp(const FileFacts& a, const FileFacts& b);

// The tracked files of one scan, each known by its path relative to the monitored folder:
// the folder ("" for the monitored folder itself, "/" between folders) and the name, with
// its facts and, once its bytes were read, their digest. Folder paths are kept once, side by
// side in one block as the names are in another (which a scan shares with its baseline), and
// the mode, owner, group and device, which most files share with many others, once for all
// that share them, so that a file takes 48 bytes besides its name. Files are identified by
// their position, which sort() changes.
class TrackedFiles {
  public:
    using Folder = std::uint32_t;

    // A folder for the files added after it; a folder added twice is one folder once sorted.
    Folder addFolder(std::string_view relativePath);
    void add(Folder folder, std::string_view name, const FileFacts& facts);
    // Takes over the folders and files of `other` (the findings of another scan thread).
    void append(TrackedFiles&& other);
    // Room for this many files, bytes of names and bytes of folder paths, so that appending
    // takes no more.
    void reserve(std::size_t files, std::size_t nameBytes, std::size_t folderBytes = 0);

    // Gives back the room of folder paths grown beyond what they take, as a load that could
    // not know their size leaves it.
    void fitFolderRoom();

    // Orders the files by folder path, then by name, both byte for byte: the order in which
    // two scans are walked side by side.
    void sort();

    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    std::size_t folderCount() const { return folders_.size(); }
    // The bytes of all the files' names, wherever their text lies.
    std::size_t nameBytes() const { return nameBytes_; }
    std::size_t folderBytes() const { return folderText_.size(); }

    std::string_view folderOf(std::size_t file) const { return folderPath(files_[file].folder); }
    Folder folderIndexOf(std::size_t file) const { return files_[file].folder; }
    std::string_view folderPath(Folder folder) const { return textOf(folders_[folder]); }
    std::string_view nameOf(std::size_t file) const;
    FileFacts factsOf(std::size_t file) const;
    // The folder, "/" and the name; the name alone in the monitored folder.
    std::string pathOf(std::size_t file) const;

    // Names shared with another list, as a scan shares those of its baseline: a file found
    // in the same folder of the lender takes the text of its name from there, and the scan
    // holds the names of new files alone.
    // Puts this list's names in one block that others may share; they must not change while
    // they do.
    void lendNames();
    // Takes the text of names from `lender`, which lent them, from now on. Only while this
    // holds no file.
    void shareNamesWith(const TrackedFiles& lender);
    // The files of `folder` in this list, which is sorted: those from `first` to before
    // `last`, or none.
    struct Range {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    Range filesIn(std::string_view folder) const;
    // The file of `range` whose name is `name`; `range.last` when none is.
    std::size_t fileNamed(Range range, std::string_view name) const;
    // A file whose name is that of `lenderFile` of the list shared with.
    void addNamedAs(Folder folder, const TrackedFiles& lender, std::size_t lenderFile,
                    const FileFacts& facts);

    // The digest of the file's bytes as its facts stand, when they were read.
    bool hasDigest(std::size_t file) const { return files_[file].digest != kNoDigest; }
    const ContentDigest& digestOf(std::size_t file) const {
        return (*digests_)[files_[file].digest];
    }
    void setDigest(std::size_t file, const ContentDigest& digest);
    // The digest that file `fromFile` of `from` has, for `file`: the same entry when both
    // share a store.
    void takeDigest(std::size_t file, const TrackedFiles& from, std::size_t fromFile);
    // From now on digests are kept in the store of `other`, so that those carried from it
    // are not copied (the scan of a cycle shares its baseline's). Only while this holds none.
    void shareDigestsWith(const TrackedFiles& other);
    // The files that have a digest.
    std::size_t digestCount() const { return digestCount_; }
    // Keeps only the digests these files have, once the store holds many that no file has
    // any more (of files gone or changed since): a store shared with a baseline that is gone.
    void dropUnusedDigests();

    // When the scan that found these files began, on the file system's clock (ns since the
    // epoch): a file whose times are not clearly older may change again within one tick of
    // the clock, its stamp the same.
    std::int64_t scannedAtNs() const { return scannedAtNs_; }
    void setScannedAt(std::int64_t ns) { scannedAtNs_ = ns; }

  private:
    void putBlocksInFolderOrder();
    void sortNamesWithinFolders();

    // What many files share, kept once.
    struct Attributes {
        std::uint32_t mode;
        std::uint32_t uid;
        std::uint32_t gid;
        std::uint64_t device;
        friend bool operator==(const Attributes&, const Attributes&) = default;
    };
    struct AttributesHash {
        std::size_t operator()(const Attributes& a) const;
    };
    std::uint32_t attributesNumber(const Attributes& attributes);

    static constexpr std::uint32_t kNoDigest = 0xFFFFFFFFU;
    static constexpr unsigned kNameSizeBits = 12;  // a name is at most NAME_MAX (255) bytes
    static constexpr unsigned kAttributesBits = 32 - kNameSizeBits - 1;
    static constexpr std::uint32_t kNameSizeMask = (std::uint32_t{1} << kNameSizeBits) - 1;
    static constexpr std::uint32_t kAttributesMask = (std::uint32_t{1} << kAttributesBits) - 1;

    struct File {
        std::uint64_t size;
        std::int64_t mtimeNs;
        std::int64_t ctimeNs;
        std::uint64_t inode;
        Folder folder;
        std::uint32_t nameOffset;                    // into names_, or into sharedNames_
        std::uint32_t digest;                        // into digests_, or kNoDigest
        std::uint32_t attributes : kAttributesBits;  // into attributes_
        std::uint32_t nameSize : kNameSizeBits;
        std::uint32_t sharedName : 1;
    };
    std::string_view nameText(const File& file) const {
        return std::string_view(file.sharedName != 0U ? *sharedNames_ : names_)
            .substr(file.nameOffset, file.nameSize);
    }
    void checkNameRoom(std::size_t moreBytes) const;
    // The names in one block of this list's own, none shared.
    void ownNames();

    // A folder's path in folderText_: a number a folder, where a string of its own took 32
    // bytes and an allocation. sort() orders these alone; a path added twice stays unused.
    struct FolderText {
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::string_view textOf(FolderText folder) const {
        return std::string_view(folderText_).substr(folder.offset, folder.size);
    }
    void checkFolderRoom(std::size_t moreBytes) const;

    std::string folderText_;
    std::vector<FolderText> folders_;
    std::vector<File> files_;
    std::string names_;
    std::shared_ptr<const std::string> sharedNames_;
    std::size_t nameBytes_ = 0;
    std::vector<Attributes> attributes_;
    // The number of each, once there are too many to look through.
    std::unordered_map<Attributes, std::uint32_t, AttributesHash> attributeNumbers_;
    std::shared_ptr<DigestStore> digests_;
    std::size_t digestCount_ = 0;
    std::int64_t scannedAtNs_ = 0;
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
