#pragma once

#include <string>

namespace tw {

// True when the file cannot be opened for reading and writing, or another process holds a
// flock or a POSIX record lock on it. A missing file is not locked: nothing holds it, and
// the writer that asks is about to create it.
bool FileLocked(const std::string& strFileName);

// Holds an exclusive flock on an open file while this process writes it, so that other
// programs that honour locks (and FileLocked) keep their hands off.
class ExclusiveFileLock {
  public:
    explicit ExclusiveFileLock(int fd);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool held() const { return held_; }

  private:
    int fd_;
    bool held_;
};

}  // namespace tw
