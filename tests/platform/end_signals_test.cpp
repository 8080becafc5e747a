#include "platform/end_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for `done`.
template <typename Predicate>
bool eventually(Predicate done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A thread that started before the signals were taken over, as the window system's and
// the monitor's threads do: it may be the one the kernel picks to take a signal.
class EarlierThread {
  public:
    EarlierThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              wake_.wait(lock, [this] { return ending_; });
          }) {}
    ~EarlierThread() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

TEST(EndSignals, TurnEndingSignalsIntoACallWhicheverThreadTakesThem) {
    const EarlierThread earlier;
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
    {
        const EndSignals signals([&](int signalNumber) {
            last = signalNumber;
            ++calls;
        });
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            int before = calls;
            // To the process, as kill(1) sends it: any thread may be picked to take it.
            ASSERT_EQ(::kill(::getpid(), signalNumber), 0);
            ASSERT_TRUE(eventually([&] { return calls > before; })) << signalNumber;
            EXPECT_EQ(last, signalNumber);
            // To this thread alone, as raise() sends it.
            before = calls;
            ASSERT_EQ(::raise(signalNumber), 0);
            ASSERT_TRUE(eventually([&] { return calls > before; })) << signalNumber;
        }
        EXPECT_EQ(signals.received(), SIGTERM);  // the first one
        // A write to a closed pipe fails instead of ending the program.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]);
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        ::close(ends[1]);
    }
    EXPECT_EQ(calls, 6);
    // Gone again: the handling from before is back for the rest of the process.
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signalNumber, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signalNumber;
    }
}

}  // namespace
}  // namespace tw
