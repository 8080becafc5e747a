#include "platform/io_priority.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace tw {
namespace {

// The kernel's I/O priority interface, as ioprio_set(2) gives it. <linux/ioprio.h> is not
// included: in later Debian 12 kernel headers it holds an inline function with a parameter
// named `class`, which C++ cannot compile.
constexpr int kIoPriorityWhoProcess = 1;
constexpr int kIoPriorityClassShift = 13;
constexpr int kIoPriorityClassIdle = 3;

// "Process" 0 is the calling thread: the priority is each thread's own.
long setThisThreadsIoPriority(int priority) {
    return ::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, 0, priority);
}

}  // namespace

int ioPriorityOfThisThread() {
    return static_cast<int>(::syscall(SYS_ioprio_get, kIoPriorityWhoProcess, 0));
}

int idleIoPriority() {
    return kIoPriorityClassIdle << kIoPriorityClassShift;  // level 0 within the class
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
