#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tw {
namespace {

// What stands at a data file's path when it is not a regular file, in words.
std::string wrongKind(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "it is a symbolic link, and data files are never opened through links";
    }
    if (S_ISDIR(mode)) {
        return "it is a folder, not a file";
    }
    if (S_ISFIFO(mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "it is a socket, not a regular file";
    }
    return "it is a device, not a regular file";
}

int errorNumberOfKind(mode_t mode) {
    return S_ISLNK(mode) ? ELOOP : S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Something other than a regular file at `path`, seen without following a link.
IoResult wrongKindAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return {};
    }
    return IoError{"open", path, errorNumberOfKind(info.st_mode), wrongKind(info.st_mode)};
}

int openFlags(DataFileAccess access) {
    // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is refused below.
    constexpr int kAlways = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    return kAlways | (access == DataFileAccess::Read ? O_RDONLY : O_WRONLY | O_APPEND);
}

}  // namespace

OpenDataFile openDataFile(const std::string& path, DataFileAccess access) {
    OpenDataFile data;
    // Looked at first, so that nothing but a regular file is ever opened (opening a device
    // can do things); the look after the open catches a swap in between.
    if (IoResult wrong = wrongKindAt(path); !wrong.ok()) {
        data.error = std::move(wrong);
        return data;
    }
    const int flags = openFlags(access);
    for (int attempt = 0; attempt < 2 && !data.opened(); ++attempt) {
        data.file = FileDescriptor(retryOnInterrupt([&] { return ::open(path.c_str(), flags); }));
        if (data.opened() || errno != ENOENT || access != DataFileAccess::Append) {
            break;
        }
        data.file = FileDescriptor(
            retryOnInterrupt([&] { return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); }));
        data.created = data.opened();
        if (!data.opened() && errno != EEXIST) {
            break;
        }
        // Another writer made it in between: open theirs.
    }
    if (!data.opened()) {
        const IoError failure = lastIoError("open", path);
        IoResult wrong = failure.errorNumber == ENOENT ? IoResult() : wrongKindAt(path);
        data.error = wrong.ok() ? failure : std::move(wrong);
        return data;
    }
    struct stat info {};
    if (::fstat(data.file.get(), &info) != 0) {
        data.error = lastIoError("stat", path);
        data.file.reset();
    } else if (!S_ISREG(info.st_mode)) {
        data.error =
            IoError{"open", path, errorNumberOfKind(info.st_mode), wrongKind(info.st_mode)};
        data.file.reset();
    }
    return data;
}

IoResult readDataFile(const std::string& path, std::string& content) {
    content.clear();
    const OpenDataFile data = openDataFile(path, DataFileAccess::Read);
    if (!data.opened()) {
        return data.error;
    }
    char buffer[65536];
    for (;;) {
        const auto got =
            retryOnInterrupt([&] { return ::read(data.file.get(), buffer, sizeof buffer); });
        if (got < 0) {
            return lastIoError("read", path);
        }
        if (got == 0) {
            return {};
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tw
