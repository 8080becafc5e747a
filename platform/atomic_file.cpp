#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tw {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::string_view kTemporaryMarker = ".tmp-";

struct PathParts {
    std::string folder;  // with its trailing "/", or empty for the working folder
    std::string name;
};

// The slash stays with the folder, so folder + name gives the path again: "data/a.txt" becomes
// "data/" and "a.txt".
PathParts splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The process id keeps apart writers in different processes, the counter those within one process,
// and the ticks a later process that gets the same id.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char text[64];
    std::snprintf(text, sizeof text, "%d-%u-%llx", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned long long>(ticks));
    return text;
}

}  // namespace

namespace {

// Creates a new temporary file beside `targetPath` and names it in `temporaryPath`; on
// failure the answer is -1 and `failure` says why.
int createTemporary(const std::string& targetPath, std::string& temporaryPath, IoResult& failure,
                    mode_t mode) {
    const auto [folder, name] = splitPath(targetPath);
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporaryPath = folder;
        temporaryPath.append(".").append(name).append(kTemporaryMarker).append(uniqueSuffix());
        fd = retryOnInterrupt([&] {
            return ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        });
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        failure = lastIoError("create", temporaryPath);
    }
    return fd;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string targetPath)
    : targetPath_(std::move(targetPath)),
      fd_(createTemporary(targetPath_, temporaryPath_, openError_, 0666)),
      writer_(fd_, temporaryPath_, kBufferSize) {}

AtomicFileWriter::AtomicFileWriter(std::string targetPath, mode_t mode)
    : targetPath_(std::move(targetPath)),
      fd_(createTemporary(targetPath_, temporaryPath_, openError_, mode)),
      writer_(fd_, temporaryPath_, kBufferSize) {
    if (openError_.ok() && ::fchmod(fd_, mode) != 0) {
        openError_ = lastIoError("chmod", temporaryPath_);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
    }
}

void AtomicFileWriter::write(std::string_view text) {
    if (openError_.ok()) {
        writer_.write(text);
    }
}

void AtomicFileWriter::writeLine(std::string_view line) {
    if (openError_.ok()) {
        writer_.writeLine(line);
    }
}

IoResult AtomicFileWriter::finish() {
    if (finished_) {
        return finishError_;
    }
    finished_ = true;
    IoResult error = openError_.ok() ? writer_.flush() : openError_;
    if (error.ok() && ::fsync(fd_) != 0) {
        error = lastIoError("sync", temporaryPath_);
    }
    if (fd_ >= 0 && ::close(fd_) != 0 && error.ok()) {
        error = lastIoError("close", temporaryPath_);
    }
    fd_ = -1;
    finishError_ = error;
    return error;
}

IoResult AtomicFileWriter::install() {
    if (IoResult error = finish(); !error.ok()) {
        return error;
    }
    if (::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) {
        return lastIoError("rename", targetPath_);
    }
    committed_ = true;
    syncFolderOf(targetPath_);
    return {};
}

IoResult AtomicFileWriter::commit() {
    return install();
}

void syncFolderOf(const std::string& path) {
    // Makes a rename or a removal in the folder durable; a failure loses nothing that is not
    // on disk already.
    const auto folder = splitPath(path).folder;
    const int folderFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

bool isTemporaryFileOf(std::string_view fileName, std::string_view targetName) {
    // At least one character of suffix is required, and the length test also keeps substr() in
    // range. For the target "a.txt" the name must exceed 5 + 1 + 5 = 11 characters: ".a.txt.tmp-7"
    // has 12.
    return fileName.size() > targetName.size() + 1 + kTemporaryMarker.size() &&
           fileName.front() == '.' && fileName.substr(1, targetName.size()) == targetName &&
           fileName.substr(1 + targetName.size(), kTemporaryMarker.size()) == kTemporaryMarker;
}

void removeStaleTemporaries(const std::string& targetPath) {
    const auto [folder, name] = splitPath(targetPath);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::time_t staleBefore = std::time(nullptr) - 3600;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryFileOf(entry->d_name, name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_mtime < staleBefore) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace tw
