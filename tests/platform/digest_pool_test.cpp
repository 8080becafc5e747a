#include "platform/digest_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/io_priority.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadSize = std::size_t{64} << 10;

// A tree of files of many sizes, a few large, and what the pool handed back for them.
class DigestPoolTest : public testing::Test {
  protected:
    // File k holds `sizes[k]` bytes of k's own pattern.
    void makeFiles(const std::vector<std::size_t>& sizes) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            std::string content(sizes[k], '\0');
            for (std::size_t b = 0; b < content.size(); ++b) {
                content[b] = static_cast<char>((k + b * 13) % 256);
            }
            dir_.writeFile(std::to_string(k), content);
            jobs_.push_back({k, sizes[k]});
        }
    }

    // Opens the job's file by its number; `onOpen` runs first, on the pool's thread.
    OpenJobFile opener(std::function<void(std::uint64_t)> onOpen = {}) {
        return [this, onOpen = std::move(onOpen)](std::uint64_t id) {
            if (onOpen) {
                onOpen(id);
            }
            JobFile opened;
            opened.path = dir_ / std::to_string(id);
            opened.file = FileDescriptor(
                ::open(opened.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
            if (!opened.file.valid()) {
                opened.error = lastIoError("open", opened.path);
            }
            return opened;
        };
    }

    DeliverDigests collector() {
        return [this](std::span<JobDigest> batch) {
            for (JobDigest& result : batch) {
                results_[result.id].push_back(std::move(result.result));
            }
        };
    }

    // What one reader alone makes of file `id`.
    std::string digestAlone(std::uint64_t id) {
        JobFile opened = opener()(id);
        const DigestResult result = FileDigester().digest(opened.file.get(), opened.path);
        return result.ok() ? result.digest().hex() : result.error().describe();
    }

    std::uint64_t bytesOfResults() const {
        std::uint64_t bytes = 0;
        for (const DigestJob& job : jobs_) {
            bytes += results_.count(job.id) != 0 ? job.size : 0;
        }
        return bytes;
    }

    // Runs the jobs on a thread of its own, which a stop of the thread stops, and pauses the
    // pool as the first file is opened; returns once the pause has been asked.
    std::jthread runHeldAtTheFirstFile(DigestPool& pool) {
        auto once = std::make_shared<std::once_flag>();
        auto asked = std::make_shared<std::latch>(1);
        const OpenJobFile open = opener([&pool, once, asked](std::uint64_t) {
            std::call_once(*once, [&] {
                pool.pause();
                asked->count_down();
            });
        });
        std::jthread run([this, &pool, open](std::stop_token stop) {
            pool.run(jobs_, open, collector(), std::move(stop));
        });
        asked->wait();
        return run;
    }

    void expectEachOnce() const {
        for (const auto& [id, results] : results_) {
            EXPECT_EQ(results.size(), 1U) << "file " << id;
        }
    }

    test::TempDir dir_;
    std::vector<DigestJob> jobs_;
    std::map<std::uint64_t, std::vector<DigestResult>> results_;
};

std::vector<std::size_t> mixedSizes(std::size_t count) {
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0; k < count; ++k) {
        sizes.push_back(k % 50 == 7 ? (3 << 20) + k : (k * 997) % 20000);
    }
    return sizes;
}

TEST_F(DigestPoolTest, HashesEveryFileOnceAndCarriesErrors) {
    makeFiles(mixedSizes(300));
    jobs_.push_back({1000, 5});   // no such file
    jobs_.push_back({1001, 77});  // named, but it is a folder
    dir_.makeFolder("1001");
    jobs_[3].size += 5000;  // it has fewer bytes than expected
    jobs_[4].size = 0;      // and this one more
    DigestPool pool({.threads = 4, .idleIo = false, .readSize = kReadSize});
    pool.run(jobs_, opener(), collector());

    ASSERT_EQ(results_.size(), jobs_.size());
    expectEachOnce();
    for (std::uint64_t id = 0; id < 300; ++id) {
        const DigestResult& result = results_[id].front();
        ASSERT_TRUE(result.ok()) << id;
        EXPECT_EQ(result.digest().hex(), digestAlone(id)) << id;
    }
    EXPECT_EQ(results_[1000].front().error().describe(),
              "open " + dir_ / "1000" + ": No such file or directory");
    EXPECT_EQ(results_[1001].front().outcome(), DigestResult::Outcome::Unreadable);

    const DigestProgress& progress = pool.progress();
    EXPECT_EQ(progress.filesDone, jobs_.size());
    EXPECT_EQ(progress.filesTotal, jobs_.size());
    EXPECT_EQ(progress.bytesDone, progress.bytesTotal);
    EXPECT_EQ(progress.bytesTotal, bytesOfResults());
}

TEST_F(DigestPoolTest, TakesTheLargestFilesFirst) {
    makeFiles({10, 5000, 0, 300000, 20, 300000});
    std::vector<std::uint64_t> opened;
    DigestPool pool({.threads = 1, .idleIo = false, .readSize = kReadSize});
    pool.run(jobs_, opener([&](std::uint64_t id) { opened.push_back(id); }), collector());
    EXPECT_EQ(opened, (std::vector<std::uint64_t>{3, 5, 1, 4, 0, 2}));
}

// A pause holds every thread after its read under way, even in the middle of a large file;
// resumed, the run loses no file and hashes none twice.
TEST_F(DigestPoolTest, PausesBetweenTwoReadsAndResumes) {
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        jobs_.clear();
        results_.clear();
        std::vector<std::size_t> sizes(40, 2 << 20);
        sizes.resize(200, 3000);
        makeFiles(sizes);
        DigestPool pool({.threads = threads, .idleIo = false, .readSize = kReadSize});
        std::jthread run = runHeldAtTheFirstFile(pool);
        ASSERT_TRUE(pool.waitUntilPaused(10s));
        // Each thread had read at most once into its large file when it was held.
        EXPECT_LE(pool.progress().bytesDone, threads * kReadSize);
        EXPECT_LT(pool.progress().filesDone, threads);
        pool.resume();
        run.join();
        EXPECT_EQ(results_.size(), jobs_.size());
        expectEachOnce();
        EXPECT_EQ(pool.progress().bytesDone, pool.progress().bytesTotal);
    }
}

// A stop ends the run at the next read, also while it is paused, and hands back only whole
// results: the progress counts exactly those.
TEST_F(DigestPoolTest, StopsPromptlyAndHandsBackWholeResultsOnly) {
    std::vector<std::size_t> sizes(4, 8 << 20);
    sizes.resize(400, 2000);
    makeFiles(sizes);
    {
        // Stopped while held half-way into the large files.
        DigestPool pool({.threads = 4, .idleIo = false, .readSize = kReadSize});
        std::jthread run = runHeldAtTheFirstFile(pool);
        ASSERT_TRUE(pool.waitUntilPaused(10s));
        run.request_stop();
        run.join();
        EXPECT_TRUE(results_.empty());
        EXPECT_EQ(pool.progress().bytesDone, 0U);
    }
    {
        // Stopped from the run itself, after many small files.
        std::swap(jobs_[0], jobs_[200]);
        DigestPool pool({.threads = 3, .idleIo = false, .readSize = kReadSize});
        std::stop_source stop;
        std::atomic<int> opens{0};
        pool.run(jobs_, opener([&](std::uint64_t) {
                     if (++opens == 150) {
                         stop.request_stop();
                     }
                 }),
                 collector(), stop.get_token());
        EXPECT_GT(results_.size(), 0U);
        EXPECT_LT(results_.size(), jobs_.size());
        expectEachOnce();
        for (const auto& [id, results] : results_) {
            EXPECT_NE(results.front().outcome(), DigestResult::Outcome::Abandoned) << id;
        }
        EXPECT_EQ(pool.progress().filesDone, results_.size());
        EXPECT_EQ(pool.progress().bytesDone, bytesOfResults());
    }
}

TEST_F(DigestPoolTest, ReadsAtTheIdleIoClassOnlyWhenAsked) {
    makeFiles(mixedSizes(60));
    const int mine = ioPriorityOfThisThread();
    ASSERT_GE(mine, 0);
    ASSERT_NE(mine, idleIoPriority());
    for (const bool idle : {true, false}) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::set<int> priorities;
        std::latch everyThread(3);  // each thread's first file waits for the others'
        DigestPool pool({.threads = 3, .idleIo = idle, .readSize = kReadSize});
        pool.run(jobs_, opener([&](std::uint64_t) {
                     std::unique_lock lock(mutex);
                     priorities.insert(ioPriorityOfThisThread());
                     if (threads.insert(std::this_thread::get_id()).second) {
                         lock.unlock();
                         everyThread.arrive_and_wait();
                     }
                 }),
                 collector());
        EXPECT_EQ(priorities, std::set<int>{idle ? idleIoPriority() : mine}) << idle;
        // The run's first thread is this one: its own priority is back.
        EXPECT_EQ(ioPriorityOfThisThread(), mine);
    }
}

}  // namespace
}  // namespace tw
