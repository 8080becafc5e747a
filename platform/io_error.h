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

// The result of an operation that either succeeds or fails with one IoError. It is asked
// the right way round, `if (!result.ok())`: there is no truth test to read as "it worked".
class IoResult {
  public:
    IoResult() = default;  // succeeded
    // A failure is returned as its error.
    IoResult(IoError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    // Why it failed; only when !ok().
    const IoError& error() const { return *error_; }
    IoError& error() { return *error_; }
    const IoError* operator->() const { return &*error_; }

  private:
    std::optional<IoError> error_;
};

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
