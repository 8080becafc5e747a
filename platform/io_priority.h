#pragma once

namespace tw {

// The calling thread's I/O priority, as ioprio_get gives it (class and level in one word);
// -1 when it cannot be read.
int ioPriorityOfThisThread();

// The I/O priority of the idle class: served only when no one else uses the disk.
int idleIoPriority();

// Puts the calling thread's I/O in the idle class while it lives, and the priority it had
// back afterwards, so that background reading never slows the user's own. A system that
// refuses the class leaves the thread as it was: the work is done all the same.
class IdleIoScope {
  public:
    IdleIoScope();
    ~IdleIoScope();
    IdleIoScope(const IdleIoScope&) = delete;
    IdleIoScope& operator=(const IdleIoScope&) = delete;

  private:
    int saved_;
    bool changed_ = false;
};

}  // namespace tw
