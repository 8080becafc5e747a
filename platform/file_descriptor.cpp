#include "platform/file_descriptor.h"

#include <unistd.h>

namespace tw {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) {
        ::close(fd_);  // never retried: on Linux the descriptor is gone even after EINTR
        fd_ = -1;
    }
}

}  // namespace tw
