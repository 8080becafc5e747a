#include "support/thread_refusal.h"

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

}  // namespace tw::test
