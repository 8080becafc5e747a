/*
 * Forks a child that takes the lock, reports over one pipe and then blocks on a second until the
 * parent closes its end. A separate process matters because record locks never conflict within the
 * process that owns them. The constructor waits for the child's answer, so the lock is already
 * held when a test goes on.
 */
#include "lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/data_folder_lock.h"

namespace tw::test {
namespace {

// The descriptor stays open because closing it would drop the lock. F_SETLK fails at once when
// another process holds a conflicting lock, whereas flock() waits.
bool lockFile(const std::string& path, LockHolder::Kind kind) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (kind == LockHolder::Kind::Flock) {
        return ::flock(fd, LOCK_EX) == 0;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

LockHolder::LockHolder(const std::string& path, Kind kind) {
    start(path, kind);
}

LockHolder::~LockHolder() {
    release();
}

void LockHolder::release() {
    // Closing the write end gives the child end of file, and waitpid() returns once it has exited
    // and its lock is gone. A repeated call finds -1 and does nothing.
    if (child_ > 0) {
        ::close(release_[1]);
        ::waitpid(child_, nullptr, 0);
        ::close(release_[0]);
        child_ = -1;
    }
}

void LockHolder::start(const std::string& path, Kind kind) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release_), 0);
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
        ::close(release_[1]);  // so that the parent's close reaches the read below
        // What is taken here is never released: the child holds it until it exits.
        const bool locked =
            kind == Kind::DataFolder
                ? std::holds_alternative<DataFolderLock>(*new auto(DataFolderLock::take(path)))
                : lockFile(path, kind);
        const char answer = locked ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        (void)!::read(release_[0], &ignored, 1);
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y') << "the lock on " << path << " could not be taken";
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace tw::test
