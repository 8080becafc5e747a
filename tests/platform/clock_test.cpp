// The period clock: it counts the time the machine is suspended, and a wait on it ends once
// the deadline has passed, however the time went by.
#include "platform/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>

namespace tw {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds monotonicTime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A suspend cannot be made in a test, but a time namespace can give CLOCK_BOOTTIME the lead
// over CLOCK_MONOTONIC that a day of suspend gives it. Needs the right to make namespaces.
TEST(PeriodClock, CountsTheTimeTheMachineWasSuspended) {
    constexpr long kSuspendedSeconds = 86400;
    if (::unshare(CLONE_NEWTIME) != 0) {
        GTEST_SKIP() << "no time namespace here: " << std::strerror(errno);
    }
    // This process stays outside; the offsets hold for its children from now on.
    const int offsets = ::open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(offsets, 0) << std::strerror(errno);
    const std::string line = "boottime " + std::to_string(kSuspendedSeconds) + " 0\n";
    ASSERT_EQ(::write(offsets, line.data(), line.size()), static_cast<ssize_t>(line.size()))
        << std::strerror(errno);
    ::close(offsets);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto lead = SystemClock().monotonicNow().time_since_epoch() - monotonicTime();
        ::_exit(lead >= std::chrono::seconds(kSuspendedSeconds) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the system clock's period time did not count a day of suspend";
}

// The system's clocks with a lead that the test adds, as a wake-up from a suspend adds it.
class WakingClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    PeriodClock::time_point monotonicNow() const override {
        return PeriodClock::now() + std::chrono::seconds(slept.load());
    }
    std::atomic<long> slept{0};
};

TEST(PeriodClock, AWaitEndsSoonAfterAWakeUpThatPassedItsDeadline) {
    WakingClock clock;
    auto waited = std::async(std::launch::async, [&] {
        return clock.waitUntil(clock.monotonicNow() + 1h, std::stop_token());
    });
    std::this_thread::sleep_for(100ms);
    clock.slept = 7200;  // two hours asleep
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << "the wait slept on";
    EXPECT_TRUE(waited.get());
}

TEST(PeriodClock, AWaitEndsAtOnceWhenStopped) {
    const SystemClock clock;
    std::stop_source stop;
    auto waited = std::async(std::launch::async, [&] {
        return clock.waitUntil(clock.monotonicNow() + 1h, stop.get_token());
    });
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    EXPECT_TRUE(clock.waitUntil(clock.monotonicNow() + 20ms, std::stop_token()));
}

}  // namespace
}  // namespace tw
