#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/file_digest.h"
#include "platform/io_error.h"
#include "platform/parallel.h"

namespace tw {

// One file to read for its digest.
struct DigestJob {
    std::uint64_t id = 0;    // the caller's, handed back with the result
    std::uint64_t size = 0;  // what the caller expects it to hold: the order, and the progress
};

// A job's file, opened for reading, or why it could not be.
struct JobFile {
    FileDescriptor file;
    std::string path;  // for messages about reading it
    IoResult error;    // why it is not open
};

// Opens the file of the job with this id; called on the pool's threads, at once from many.
using OpenJobFile = std::function<JobFile(std::uint64_t id)>;

struct JobDigest {
    std::uint64_t id = 0;
    DigestResult result;  // never Abandoned: a file given up is not handed back
};

// Takes results as they come, a batch at a time, from the pool's threads, one call at a time.
using DeliverDigests = std::function<void(std::span<JobDigest>)>;

// How far a run got, for a progress line to read at any moment. A file counts as done with
// its result, and then with its expected size in bytes, whatever it turned out to hold; in
// between, each read counts as it comes (at most the expected size).
struct DigestProgress {
    std::atomic<std::uint64_t> filesDone{0};
    std::atomic<std::uint64_t> filesTotal{0};
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<std::uint64_t> bytesTotal{0};
};

// Reads many files at once for their digests: to fill them in the background and to verify
// a whole tree. Largest files first, so that a huge one does not hold one thread at the end
// while the others stand idle. Pause, resume and stop take effect between two reads, so a
// large file never makes them wait.
class DigestPool {
  public:
    struct Options {
        unsigned threads = defaultThreads();
        bool idleIo = false;  // each thread's I/O in the idle class (see IdleIoScope)
        std::size_t readSize = kDigestReadSize;
        // Where a run counts how far it got, for someone who shows it; null: the pool's own.
        DigestProgress* progress = nullptr;
    };

    explicit DigestPool(Options options);

    // Reads the files of `jobs` and delivers a result for each, then returns; or returns
    // when `stop` is asked, having delivered every result it has. A stopped run hands back no
    // result for the files it did not finish: run them again. One run at a time; `open`
    // and `deliver` must not throw.
    void run(std::vector<DigestJob> jobs, const OpenJobFile& open, const DeliverDigests& deliver,
             std::stop_token stop = {});

    // Holds the threads between two reads, results so far delivered, until resume(); a run
    // that starts meanwhile starts held. Returns at once.
    void pause();
    void resume();
    // Waits until no thread of the pool reads, every one held or done, at most `limit`:
    // whether none does.
    bool waitUntilPaused(std::chrono::milliseconds limit);

    const DigestProgress& progress() const { return *progress_; }

  private:
    class Worker;

    // Holds the calling thread while paused; false when the run is to stop.
    bool holdWhilePaused(const std::stop_token& stop);
    // A thread of the run is done, for waitUntilPaused.
    void endWorker();

    Options options_;
    DigestProgress ownProgress_;
    DigestProgress* progress_;

    std::atomic<bool> paused_{false};
    std::mutex holdMutex_;
    std::condition_variable_any held_;
    unsigned running_ = 0;  // threads of the run under way not yet done, under holdMutex_
    unsigned holding_ = 0;  // of them those held, under holdMutex_

    std::mutex deliverMutex_;
};

}  // namespace tw
