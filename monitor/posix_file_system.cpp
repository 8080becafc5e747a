/*
 * Lists one folder in a single pass of readdir and sorts its entries into folders, other wanted
 * entries with their modes, and those passed over. One descriptor serves for the folder's
 * identity, for the stream and for examining entries relative to it, so all of these concern the
 * same folder even if its path is renamed meanwhile. Failures are put in the listing, not thrown.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "monitor/file_system.h"

namespace tw {
namespace {

class FolderStream {
  public:
    explicit FolderStream(DIR* dir) : dir_(dir) {}
    ~FolderStream() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    DIR* get() const { return dir_; }

  private:
    DIR* dir_;
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

FolderListing PosixFileSystem::listFolder(const std::string& path, bool followLink,
                                          const NameFilter& wanted) {
    FolderListing listing;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = retryOnInterrupt([&] { return ::open(path.c_str(), flags); });
    if (fd < 0) {
        listing.openError = lastIoError("open", path);
        return listing;
    }
    struct stat folderInfo {};
    if (::fstat(fd, &folderInfo) == 0) {
        listing.id = FolderId{folderInfo.st_dev, folderInfo.st_ino};
    }
    const FolderStream stream(::fdopendir(fd));
    if (stream.get() == nullptr) {
        // The error is taken before close, which may change errno. Closing by hand is right only
        // here: once fdopendir succeeds, the stream owns the descriptor and closedir closes it.
        listing.openError = lastIoError("open", path);
        ::close(fd);
        return listing;
    }
    for (;;) {
        // readdir gives null both at the end and on failure, and leaves errno alone at the end, so
        // only a zero set beforehand tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(stream.get());
        if (item == nullptr) {
            if (errno != 0) {
                listing.readError = lastIoError("read", path);
            }
            break;
        }
        if (isDotOrDotDot(item->d_name)) {
            continue;
        }
        const std::string_view name(item->d_name);
        if (item->d_type == DT_DIR) {
            listing.entries.push_back({std::string(name), FolderEntry::Kind::Folder, 0});
            continue;
        }
        // Without a type from the file system the filter must wait: a folder "src" of unknown type
        // would otherwise be dropped by a filter that accepts only ".txt" names, and its whole
        // tree with it.
        if (item->d_type != DT_UNKNOWN && !wanted(name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(stream.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {  // ENOENT: it went away since it was listed
                listing.readError = lastIoError("stat", path + "/" + item->d_name);
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            listing.entries.push_back({std::string(name), FolderEntry::Kind::Folder, 0});
        } else if (item->d_type != DT_UNKNOWN || wanted(name)) {
            listing.entries.push_back({std::string(name), FolderEntry::Kind::Other, info.st_mode});
        }
    }
    return listing;
}

}  // namespace tw
