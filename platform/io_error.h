#pragma once

#include <cerrno>
#include <optional>
#include <string>

namespace tw {

// A failed system call: what was tried, on which path, and the errno it gave.
struct IoError {
    std::string operation;
    std::string path;
    int errorNumber = 0;
    // Said in place of the system's text for `errorNumber` when set: what the system's
    // words would not make plain ("it is a FIFO, not a regular file").
    std::string reason{};

    // "open /data/x: Permission denied"
    std::string describe() const;
};

// The result of an operation that either succeeds or fails with one IoError.
using IoResult = std::optional<IoError>;

// Captures errno right after a failed call.
IoError lastIoError(std::string operation, std::string path);

// Runs a system call again while it is interrupted by a signal.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace tw
