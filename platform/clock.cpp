/*
 * Reads the boot-time clock and waits for a deadline in slices, reading the clock again after each
 * one.
 */
#include "platform/clock.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace tw {

PeriodClock::time_point PeriodClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

bool Clock::waitUntil(PeriodClock::time_point deadline, std::stop_token stop) const {
    constexpr std::chrono::seconds kLook{1};
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (auto now = monotonicNow(); now < deadline; now = monotonicNow()) {
        // A deadline 2.5 seconds away takes slices of 1, 1 and 0.5 seconds. The predicate stays
        // false, so a spurious wake-up does not end a slice early.
        const auto slice = std::min<PeriodClock::duration>(deadline - now, kLook);
        wake.wait_for(lock, stop, slice, [] { return false; });
        if (stop.stop_requested()) {
            return false;
        }
    }
    return !stop.stop_requested();
}

}  // namespace tw
