#pragma once

#include <cstddef>
#include <functional>

namespace tw {

// The one thread policy of the core: how many threads a job over many items gets, and how
// it fans out over them.

// The CPUs this process may run on (its affinity mask, as taskset or a container's cpuset
// sets it), at least 1. Not the machine's CPU count: a process held to one core that starts
// a thread per machine core pays for each and gains nothing.
unsigned usableCpus();

// The most threads one job uses, however many CPUs there are. Measured with 1,000,000
// files on 15 CPUs (bench/thread_scaling): the scan, which waits on the kernel's lookups,
// takes 3.8 s on 1 thread, 1.3 s on 4, 0.82 s on 8 and 0.64 s on 15; sorting (1.04 s on one
// CPU, 0.56 s on 4, 0.52 s on 8) and classification (211, 74 and 45 ms) gain less but lose
// nothing. A whole baseline took 0.90 s with 8 threads and 0.77 s with 15, a cycle 2.25 s
// and 2.04 s. Past 16 nothing was measured.
inline constexpr unsigned kMaxThreads = 16;

// One thread per usable CPU, up to kMaxThreads.
unsigned defaultThreads();

// Threads for a job over `items` items, where below `parallelMinimum` items the hand-over
// to threads costs more than it saves: 1 then, else defaultThreads().
unsigned threadsFor(std::size_t items, std::size_t parallelMinimum);

// Runs task(0) ... task(count - 1) at once and returns when all are done: task(0) on this
// thread, the others on threads of their own. A task whose thread cannot be started (the
// system is out of threads or memory) runs on this thread after task(0), so the work is
// done whatever threads the system grants.
void runTasks(unsigned count, const std::function<void(unsigned)>& task);

// Runs work(slice, begin, end) over `slices` near-equal slices of [0, items), as runTasks
// runs its tasks.
template <class Work>
void forSlices(std::size_t items, unsigned slices, Work&& work) {
    runTasks(slices, [&](unsigned slice) {
        work(slice, items * slice / slices, items * (slice + 1) / slices);
    });
}

}  // namespace tw
