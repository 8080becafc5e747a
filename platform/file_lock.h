#pragma once

#include <string>

namespace tw {

// True when another process holds a flock or a POSIX record lock on the regular file at
// `strFileName` ("in use by another program"). Nothing else is a lock: a missing file (the
// writer that asks is about to create it), a file it may not write, a read-only file system,
// or a link, a folder or a FIFO in the file's place are trouble of other kinds, which the
// write itself names.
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
