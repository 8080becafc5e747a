#include "support/thread_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <thread>

namespace tw::test {

bool refuseNewThreads() {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    if (pages == 0) {
        return false;
    }
    // Room for the allocations of the work under test, but not for a thread's stack (8 MB
    // by default, mapped at its start).
    constexpr std::size_t kHeadroom = 4 << 20;
    const rlim_t limit = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + kHeadroom;
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_AS, &lowered) != 0) {
        return false;
    }
    try {
        std::thread([] {}).join();
        return false;
    } catch (const std::system_error&) {
        return true;
    }
}

FewCpus::FewCpus(unsigned count) {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t few;
    CPU_ZERO(&few);
    for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE} && count > 0; ++cpu) {
        if (CPU_ISSET(cpu, &saved_)) {
            CPU_SET(cpu, &few);
            --count;
        }
    }
    ::sched_setaffinity(0, sizeof few, &few);
}

FewCpus::~FewCpus() {
    ::sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace tw::test
