#include "platform/io_priority.h"

#include <linux/ioprio.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tw {
namespace {

// "Process" 0 is the calling thread: the priority is each thread's own.
long setThisThreadsIoPriority(int priority) {
    return ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, priority);
}

}  // namespace

int ioPriorityOfThisThread() {
    return static_cast<int>(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0));
}

int idleIoPriority() {
    return IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);
}

IdleIoScope::IdleIoScope() : saved_(ioPriorityOfThisThread()) {
    changed_ = saved_ >= 0 && setThisThreadsIoPriority(idleIoPriority()) == 0;
}

IdleIoScope::~IdleIoScope() {
    if (changed_) {
        setThisThreadsIoPriority(saved_);
    }
}

}  // namespace tw
