/*
 * Checks that work shared among threads is done exactly once, and on how many threads. A TaskLog
 * is sized to the number of tasks and hands runTasks a callable that records runs and thread ids
 * under a mutex; the log is judged after runTasks has returned. The later tests take resources
 * away, threads in a death test's child process and CPUs for the length of a scope, and expect the
 * work or the thread count to adapt.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/thread_limits.h"

namespace tw {
namespace {

// Every task exactly once, and on how many threads.
struct TaskLog {
    std::mutex mutex;
    std::vector<int> runs;
    std::set<std::thread::id> threads;

    // The callable points back at this log, so the log must outlive the run. Size runs first: at()
    // throws for a task number beyond it.
    std::function<void(unsigned)> task() {
        return [this](unsigned t) {
            const std::lock_guard lock(mutex);
            ++runs.at(t);
            threads.insert(std::this_thread::get_id());
        };
    }
    bool eachOnce() const {
        for (const int count : runs) {
            if (count != 1) {
                return false;
            }
        }
        return true;
    }
};

TEST(RunTasks, RunsEachTaskOnceOnThreadsOfTheirOwn) {
    for (const unsigned count : {0U, 1U, 6U}) {
        TaskLog log;
        log.runs.assign(count, 0);
        runTasks(count, log.task());
        EXPECT_TRUE(log.eachOnce()) << count << " tasks";
        // An id may be reused once its thread is joined, so this count also relies on no thread
        // being joined before the last has started.
        EXPECT_EQ(log.threads.size(), count) << count << " tasks";
    }
}

TEST(ForSlices, CoversTheRangeOnceInOrderedSlices) {
    for (const std::size_t items : {std::size_t{0}, std::size_t{5}, std::size_t{1001}}) {
        std::vector<int> seen(items, 0);
        std::vector<std::size_t> begins(4);
        forSlices(items, 4, [&](unsigned slice, std::size_t begin, std::size_t end) {
            begins[slice] = begin;
            for (std::size_t k = begin; k < end; ++k) {
                // No lock is needed as long as slices do not overlap, because each then writes
                // elements of its own.
                ++seen[k];
            }
        });
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(items));
        EXPECT_TRUE(std::is_sorted(begins.begin(), begins.end()));
    }
}

// The work is done, on this thread, when no thread can be started.
TEST(RunTasksDeathTest, RunsEveryTaskWhenNoThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator needs more address space than the test leaves";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!test::refuseNewThreads()) {
                // Code 2 marks a failed setup and 1 a wrong result; either fails the test.
                std::exit(2);
            }
            TaskLog log;
            log.runs.assign(5, 0);
            runTasks(5, log.task());
            std::exit(log.eachOnce() && log.threads.size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ThreadsFor, FollowsTheCpusThisProcessMayUse) {
    const std::size_t many = 1 << 20;
    const unsigned all = usableCpus();
    // 1048576 items at 1000 a thread would fill 1048 threads, so the CPUs or the cap decide.
    EXPECT_EQ(threadsFor(many, 1000), std::min(all, kMaxThreads));
    EXPECT_EQ(threadsFor(999, 1000), 1U);  // too little work to share
    {
        const test::FewCpus pinned(1);
        EXPECT_EQ(usableCpus(), 1U);
        EXPECT_EQ(threadsFor(many, 1000), 1U);
    }
    EXPECT_EQ(usableCpus(), all);
}

}  // namespace
}  // namespace tw
