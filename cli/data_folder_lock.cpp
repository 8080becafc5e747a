/*
 * Opens a folder and holds an exclusive flock on its descriptor while the object lives. take gives
 * a lock only when both steps worked and otherwise fills `problem`; a move hands the descriptor
 * on, so one object closes it.
 */
#include "cli/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/diagnostics.h"
#include "platform/io_error.h"

namespace tw::cli {

std::optional<DataFolderLock> DataFolderLock::take(const std::string& folder,
                                                   std::string& problem) {
    // O_CLOEXEC keeps a program started later from inheriting the descriptor, and with it the
    // lock.
    const int fd = retryOnInterrupt(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) {
        problem = "cannot use the data folder: " + lastIoError("open", folder).describe();
        return std::nullopt;
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (retryOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        // The message is built before close, which may change errno.
        problem = errno == EWOULDBLOCK
                      ? "another treewarden-cli is using the data folder " + printableName(folder) +
                            " (its snapshot and report); try again when it has ended"
                      : "cannot lock the data folder: " + lastIoError("flock", folder).describe();
        ::close(fd);
        return std::nullopt;
    }
    return DataFolderLock(fd);
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // drops the lock
    }
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(other.fd_) {
    // -1 tells the other object's destructor that it has nothing to close.
    other.fd_ = -1;
}

}  // namespace tw::cli
