#include "platform/digest_pool.h"

#include <algorithm>
#include <optional>

#include "platform/io_priority.h"

namespace tw {
namespace {

// Results wait on their thread and go out in batches, so that a tree of small files does not
// take a lock for each.
constexpr std::size_t kResultsPerDelivery = 64;
// A file this large takes long enough to read that what waits is delivered before it: the
// lock costs nothing next to the read, and the results do not wait behind it.
constexpr std::uint64_t kLongRead = std::uint64_t{16} << 20;

}  // namespace

// One thread's share of a run: its own reader, and the results waiting to be delivered.
class DigestPool::Worker {
  public:
    Worker(DigestPool& pool, const OpenJobFile& open, const DeliverDigests& deliver,
           std::stop_token stop)
        : pool_(&pool),
          open_(&open),
          deliver_(&deliver),
          stop_(std::move(stop)),
          digester_(pool.options_.readSize) {}

    void work(const std::vector<DigestJob>& jobs, std::atomic<std::size_t>& next) {
        std::optional<IdleIoScope> idle;
        if (pool_->options_.idleIo) {
            idle.emplace();
        }
        while (mayGoOn()) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= jobs.size() || !hash(jobs[index])) {
                break;
            }
        }
        deliverWaiting();
        pool_->endWorker();
    }

  private:
    // Delivers what waits before the thread is held, so that a pause never keeps results back.
    bool mayGoOn() {
        if (pool_->paused_.load(std::memory_order_acquire)) {
            deliverWaiting();
        }
        return pool_->holdWhilePaused(stop_);
    }

    // False when the file was given up for a stop.
    bool hash(const DigestJob& job) {
        DigestProgress& progress = *pool_->progress_;
        std::uint64_t counted = 0;
        const auto count = [&](std::uint64_t bytes) {
            const std::uint64_t more = std::min(bytes, job.size - counted);
            counted += more;
            progress.bytesDone.fetch_add(more, std::memory_order_relaxed);
        };
        const JobFile opened = (*open_)(job.id);
        if (!opened.error.ok()) {
            waiting_.push_back({job.id, DigestResult::unreadable(opened.error.error())});
        } else {
            if (job.size >= kLongRead) {
                deliverWaiting();
            }
            DigestResult result =
                digester_.digest(opened.file.get(), opened.path, [&](std::size_t bytes) {
                    count(bytes);
                    return mayGoOn();
                });
            if (result.outcome() == DigestResult::Outcome::Abandoned) {
                progress.bytesDone.fetch_sub(counted, std::memory_order_relaxed);
                return false;
            }
            waiting_.push_back({job.id, std::move(result)});
        }
        count(job.size);
        progress.filesDone.fetch_add(1, std::memory_order_relaxed);
        if (waiting_.size() >= kResultsPerDelivery) {
            deliverWaiting();
        }
        return true;
    }

    void deliverWaiting() {
        if (waiting_.empty()) {
            return;
        }
        {
            const std::lock_guard lock(pool_->deliverMutex_);
            (*deliver_)(waiting_);
        }
        waiting_.clear();
    }

    DigestPool* pool_;
    const OpenJobFile* open_;
    const DeliverDigests* deliver_;
    std::stop_token stop_;
    FileDigester digester_;
    std::vector<JobDigest> waiting_;
};

DigestPool::DigestPool(Options options)
    : options_(options),
      progress_(options.progress != nullptr ? options.progress : &ownProgress_) {}

void DigestPool::run(std::vector<DigestJob> jobs, const OpenJobFile& open,
                     const DeliverDigests& deliver, std::stop_token stop) {
    std::uint64_t bytes = 0;
    for (const DigestJob& job : jobs) {
        bytes += job.size;
    }
    progress_->filesDone = 0;
    progress_->bytesDone = 0;
    progress_->filesTotal = jobs.size();
    progress_->bytesTotal = bytes;
    if (jobs.empty()) {
        return;
    }
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const DigestJob& a, const DigestJob& b) { return a.size > b.size; });
    const auto threads =
        static_cast<unsigned>(std::clamp<std::size_t>(options_.threads, 1, jobs.size()));
    // Made here, so that a reader that cannot be had fails the run and not a thread.
    std::vector<Worker> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back(*this, open, deliver, stop);
    }
    {
        // Counted before any starts, so that a wait for the pause cannot end before they do.
        const std::lock_guard lock(holdMutex_);
        running_ = threads;
    }
    std::atomic<std::size_t> next{0};
    runTasks(threads, [&](unsigned t) { workers[t].work(jobs, next); });
}

void DigestPool::pause() {
    paused_.store(true, std::memory_order_release);
}

void DigestPool::resume() {
    {
        const std::lock_guard lock(holdMutex_);
        paused_.store(false, std::memory_order_release);
    }
    held_.notify_all();
}

bool DigestPool::waitUntilPaused(std::chrono::milliseconds limit) {
    std::unique_lock lock(holdMutex_);
    return held_.wait_for(lock, limit, [&] { return holding_ == running_; });
}

bool DigestPool::holdWhilePaused(const std::stop_token& stop) {
    if (paused_.load(std::memory_order_acquire)) {
        std::unique_lock lock(holdMutex_);
        ++holding_;
        held_.notify_all();
        held_.wait(lock, stop, [&] { return !paused_.load(std::memory_order_acquire); });
        --holding_;
    }
    return !stop.stop_requested();
}

void DigestPool::endWorker() {
    {
        const std::lock_guard lock(holdMutex_);
        --running_;
    }
    held_.notify_all();
}

}  // namespace tw
