/*
 * Words a failed system call as one line of text and captures the errno for it.
 */
#include "platform/io_error.h"

#include <cerrno>
#include <cstring>

namespace tw {

std::string IoError::describe() const {
    return operation + " " + path + ": " + (reason.empty() ? std::strerror(errorNumber) : reason);
}

IoError lastIoError(std::string operation, std::string path) {
    // errno is copied before the strings are moved.
    const int code = errno;
    return IoError{std::move(operation), std::move(path), code};
}

}  // namespace tw
