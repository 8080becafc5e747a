#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cli/data_folder_lock.h"
#include "cli/end_signals.h"
#include "support/temp_dir.h"

namespace tw::cli {
namespace {

using namespace std::chrono_literals;

TEST(CliDataFolderLock, KeepsASecondRunOffTheSameDataFolder) {
    const test::TempDir data;
    std::string problem;
    {
        const auto first = DataFolderLock::take(data.path(), problem);
        ASSERT_TRUE(first) << problem;
        // Another open of the folder stands for another process: flock locks belong to it.
        EXPECT_FALSE(DataFolderLock::take(data.path(), problem));
        EXPECT_NE(problem.find("another treewarden-cli is using the data folder"),
                  std::string::npos)
            << problem;
    }
    EXPECT_TRUE(DataFolderLock::take(data.path(), problem)) << "the lock outlived its run";
}

TEST(CliDataFolderLock, NamesAFolderThatCannotBeOpened) {
    const test::TempDir data;
    std::string problem;
    EXPECT_FALSE(DataFolderLock::take(data / "gone", problem));
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
}

// Waits up to `limit` for `done`.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(CliEndSignals, TurnEndingSignalsIntoACallInsteadOfAnEnd) {
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
    {
        const EndSignals signals([&](int signalNumber) {
            last = signalNumber;
            ++calls;
        });
        for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
            const int before = calls;
            // To the process, as kill(1) sends it: any thread may be picked to take it.
            ASSERT_EQ(::kill(::getpid(), signalNumber), 0);
            ASSERT_TRUE(eventually([&] { return calls > before; })) << signalName(signalNumber);
            EXPECT_EQ(last, signalNumber);
        }
        EXPECT_EQ(signals.received(), SIGTERM);  // the first one
    }
    // Gone again: the default handling is back for the rest of the process.
    sigset_t blocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM));
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace tw::cli
