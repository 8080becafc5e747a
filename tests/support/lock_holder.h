#pragma once

#include <sys/types.h>

#include <string>

namespace tw::test {

// Holds a lock on a file from another process, as another program would, until release()
// or the end of its life. DataFolder takes the monitors' lock on the folder `path`.
class LockHolder {
  public:
    enum class Kind { Flock, RecordLock, DataFolder };

    LockHolder(const std::string& path, Kind kind = Kind::Flock);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release();
    // The process that holds it.
    pid_t pid() const { return child_; }

  private:
    void start(const std::string& path, Kind kind);

    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

}  // namespace tw::test
