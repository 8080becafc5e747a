#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>

#include "monitor/scan/file_system.h"
#include "monitor/scan/scan_errors.h"
#include "platform/file_digest.h"

namespace tw {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

FolderStamp folderStampOf(const struct stat& info) {
    return FolderStamp{FileId{info.st_dev, info.st_ino}, nanoseconds(info.st_mtim),
                       nanoseconds(info.st_ctim)};
}

FolderEntry folderEntry(std::string_view name) {
    FolderEntry entry;
    entry.name = name;
    entry.kind = FolderEntry::Kind::Folder;
    return entry;
}

FolderEntry otherEntry(std::string_view name, const struct stat& info) {
    FolderEntry entry;
    entry.name = name;
    entry.mode = info.st_mode;
    entry.size = info.st_size;
    entry.modifiedNs = nanoseconds(info.st_mtim);
    entry.changedNs = nanoseconds(info.st_ctim);
    entry.id = FileId{info.st_dev, info.st_ino};
    entry.owner = info.st_uid;
    entry.group = info.st_gid;
    return entry;
}

// Adds the listed name `item` of the open folder to the listing: a folder as it is, anything
// else with its lstat data when `wanted` takes it (names the kernel gave no type for are
// looked at first).
void addListed(FolderListing& listing, const struct dirent64& item, const std::string& path,
               const NameFilter& wanted) {
    const std::string_view name(item.d_name);
    if (item.d_type == DT_DIR) {
        listing.entries.push_back(folderEntry(name));
        return;
    }
    if (item.d_type != DT_UNKNOWN && !wanted(name)) {
        return;
    }
    struct stat info {};
    if (::fstatat(listing.folder.get(), item.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!entryIsGone(errno)) {
            listing.readError = lastIoError("stat", path + "/" + item.d_name);
        }
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        listing.entries.push_back(folderEntry(name));
    } else if (item.d_type != DT_UNKNOWN || wanted(name)) {
        listing.entries.push_back(otherEntry(name, info));
    }
}

// Reads the names of the open folder straight from the kernel, in large batches, so that the
// descriptor stays the scan's own for opening the subfolders.
void listOpenFolder(FolderListing& listing, const std::string& path, const NameFilter& wanted) {
    const int fd = listing.folder.get();
    struct stat folderInfo {};
    if (::fstat(fd, &folderInfo) == 0) {
        listing.stamp = folderStampOf(folderInfo);
    }
    alignas(struct dirent64) char buffer[32768];
    for (;;) {
        const auto got = retryOnInterrupt([&] { return ::getdents64(fd, buffer, sizeof buffer); });
        if (got <= 0) {
            if (got < 0) {
                listing.readError = lastIoError("read", path);
            }
            return;
        }
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
            const auto* item = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += item->d_reclen;
            if (!isDotOrDotDot(item->d_name)) {
                addListed(listing, *item, path, wanted);
            }
        }
    }
}

// A name that opens the folder itself or its parent, or nothing: never one of the tree's.
bool isOwnOrParent(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

// The folder that `below` names inside the open folder `parent`, each name opened relative
// to the folder before and never through a link; an invalid descriptor, with errno set, when
// one of them cannot be opened.
FileDescriptor openFolderBelow(int parent, std::string_view below) {
    FileDescriptor folder;
    int at = parent;
    for (std::size_t start = 0; start <= below.size();) {
        const std::size_t end = std::min(below.find('/', start), below.size());
        const std::string name(below.substr(start, end - start));
        if (isOwnOrParent(name)) {
            errno = EINVAL;
            return {};
        }
        folder = FileDescriptor(
            retryOnInterrupt([&] { return ::openat(at, name.c_str(), kFolderFlags); }));
        if (!folder.valid()) {
            return folder;
        }
        at = folder.get();
        start = end + 1;
    }
    return folder;
}

// The file `below` names inside `folder` in one call, as the kernel walks it: never through a
// link nor out of `folder`, as opening each name relative to the one before would be. Each
// open takes the process's descriptor table lock, which many threads reading files at once
// wait on. An invalid descriptor with errno ENOSYS where the kernel has no openat2 (before
// Linux 5.6, or a sandbox that refuses it).
FileDescriptor openBeneath(int folder, const std::string& below, int flags) {
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<decltype(how.flags)>(static_cast<unsigned>(flags));
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        FileDescriptor file(retryOnInterrupt([&] {
            return static_cast<int>(
                ::syscall(SYS_openat2, folder, below.c_str(), &how, sizeof how));
        }));
        // A sandbox's filter may answer an unknown call with EPERM.
        if (file.valid() || (errno != ENOSYS && errno != EPERM)) {
            return file;
        }
        missing.store(true, std::memory_order_relaxed);
    }
    errno = ENOSYS;
    return {};
}

// The root the user named, a link in its place followed.
FileDescriptor openRootFolder(const std::string& path) {
    return FileDescriptor(
        retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

// The file just opened, or why it could not be opened (errno is still that of the open).
// Its stat is the reader's: the digest takes its stamp before and after the reading.
OpenedFile examined(FileDescriptor file, const std::string& path) {
    OpenedFile opened;
    if (!file.valid()) {
        opened.error = lastIoError("open", path);
        return opened;
    }
    opened.file = std::move(file);
    return opened;
}

// The stat of `below` inside `root`, through the parent opened name by name when the path is
// longer than one call takes.
int statBelow(int root, const std::string& below, struct stat& info) {
    if (::fstatat(root, below.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return 0;
    }
    const std::size_t slash = below.rfind('/');
    if (errno != ENAMETOOLONG || slash == std::string::npos) {
        return -1;
    }
    const FileDescriptor parent = openFolderBelow(root, std::string_view(below).substr(0, slash));
    if (!parent.valid()) {
        return -1;
    }
    return ::fstatat(parent.get(), below.c_str() + slash + 1, &info, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

FolderListing PosixFileSystem::listRoot(const std::string& path, const NameFilter& wanted) {
    FolderListing listing;
    listing.folder = openRootFolder(path);
    if (!listing.folder.valid()) {
        listing.openError = lastIoError("open", path);
        return listing;
    }
    listOpenFolder(listing, path, wanted);
    return listing;
}

FolderListing PosixFileSystem::listFolder(int parent, const std::string& below,
                                          const std::string& path, const NameFilter& wanted) {
    FolderListing listing;
    listing.folder = openFolderBelow(parent, below);
    if (!listing.folder.valid()) {
        listing.openError = lastIoError("open", path);
        return listing;
    }
    listOpenFolder(listing, path, wanted);
    return listing;
}

OpenedFile PosixFileSystem::openRoot(const std::string& path) {
    return examined(openRootFolder(path), path);
}

OpenedFile PosixFileSystem::openFileBelow(int folder, const std::string& below,
                                          const std::string& path, OpenAs as) {
    // O_NONBLOCK: something swapped in for the file (a FIFO) must not hold the reader.
    const int flags = as == OpenAs::Contents
                          ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                          : O_PATH | O_NOFOLLOW | O_CLOEXEC;
    for (std::size_t start = 0; start <= below.size();) {
        const std::size_t end = std::min(below.find('/', start), below.size());
        if (isOwnOrParent(std::string_view(below).substr(start, end - start))) {
            errno = EINVAL;
            return examined(FileDescriptor(), path);
        }
        start = end + 1;
    }
    if (FileDescriptor file = openBeneath(folder, below, flags); file.valid() || errno != ENOSYS) {
        return examined(std::move(file), path);
    }
    const std::size_t slash = below.rfind('/');
    FileDescriptor parent;
    if (slash != std::string::npos) {
        parent = openFolderBelow(folder, std::string_view(below).substr(0, slash));
        if (!parent.valid()) {
            return examined(std::move(parent), path);
        }
    }
    const std::string name = slash == std::string::npos ? below : below.substr(slash + 1);
    const int at = parent.valid() ? parent.get() : folder;
    return examined(
        FileDescriptor(retryOnInterrupt([&] { return ::openat(at, name.c_str(), flags); })), path);
}

std::optional<FolderStamp> PosixFileSystem::stampFolder(int root, const std::string& below,
                                                        const std::string& /*path*/) {
    struct stat info {};
    const int result = below.empty() ? ::fstat(root, &info) : statBelow(root, below, info);
    if (result != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return folderStampOf(info);
}

std::int64_t PosixFileSystem::changeTimeNow() {
    // The kernel stamps changes from its coarse clock.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

}  // namespace tw
