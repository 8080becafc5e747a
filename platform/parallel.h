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

// The most threads one job uses, however many CPUs there are.
inline constexpr unsigned kMaxThreads = 8;

// Threads for a job over `items` items, where below `parallelMinimum` items the hand-over
// to threads costs more than it saves: 1 then, else one per usable CPU up to kMaxThreads.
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
