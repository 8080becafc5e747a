#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/data_file.h"
#include "platform/io_error.h"

namespace tw {

bool FileLocked(const std::string& strFileName) {
    // Opened for reading only: a lock can be seen without the right to write, so that a
    // read-only file is not taken for one in use.
    const OpenDataFile data = openDataFile(strFileName, DataFileAccess::Read);
    if (!data.opened()) {
        return false;  // missing, or trouble of another kind that the writer will name
    }
    // The flock taken here goes when the file is closed on return.
    const int fd = data.file.get();
    if (retryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

ExclusiveFileLock::ExclusiveFileLock(int fd)
    : fd_(fd), held_(retryOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (held_) {
        ::flock(fd_, LOCK_UN);
    }
}

}  // namespace tw
