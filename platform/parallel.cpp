/*
 * Counts the CPUs open to this process, turns that into a thread count and runs numbered tasks on
 * threads. For a small job threadsFor() gives 1, and runTasks() then starts no thread. A task
 * whose thread was refused keeps its number and runs on the calling thread.
 */
#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

namespace tw {

unsigned usableCpus() {
    // The mask must hold every CPU the kernel knows: grow it until the call stops refusing.
    for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = ::sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
        // EINVAL says the mask is too small, so it is doubled; another failure would not go away
        // with size.
        if (result == 0 || errno != EINVAL) {
            break;
        }
    }
    // hardware_concurrency() may answer 0.
    return std::max(1U, std::thread::hardware_concurrency());
}

unsigned defaultThreads() {
    return std::clamp(usableCpus(), 1U, kMaxThreads);
}

unsigned threadsFor(std::size_t items, std::size_t parallelMinimum) {
    return items < parallelMinimum ? 1 : defaultThreads();
}

void runTasks(unsigned count, const std::function<void(unsigned)>& task) {
    if (count == 0) {
        return;
    }
    std::vector<unsigned> refused;
    std::vector<std::jthread> workers;
    refused.reserve(count);
    workers.reserve(count);  // so that only the start of a thread can fail below
    for (unsigned t = 1; t < count; ++t) {
        try {
            workers.emplace_back(task, t);
        } catch (const std::system_error&) {
            refused.push_back(t);
        }
    }
    // The started workers run meanwhile; their jthread destructors join them on return, after the
    // refused tasks.
    task(0);
    for (const unsigned t : refused) {
        task(t);
    }
}

}  // namespace tw
