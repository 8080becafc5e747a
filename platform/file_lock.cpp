#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/io_error.h"

namespace tw {

bool FileLocked(const std::string& strFileName) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the caller.
    const int fd = retryOnInterrupt(
        [&] { return ::open(strFileName.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) {
        return errno != ENOENT;
    }
    bool locked = retryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0;
    if (!locked) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        locked = ::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
    }
    ::close(fd);  // also drops the flock taken above
    return locked;
}

ExclusiveFileLock::ExclusiveFileLock(int fd)
    : fd_(fd), held_(retryOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (held_) {
        ::flock(fd_, LOCK_UN);
    }
}

}  // namespace tw
