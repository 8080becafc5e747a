/*
 * Keeps a time that stands still until advance() moves it, and lets a test and a waiting thread
 * meet on one condition variable. A waiter records which advance it has seen, and awaitWaiter()
 * compares that with the latest. The usual order is therefore advance(), then awaitWaiter(), then
 * the test's checks.
 */
#include "manual_clock.h"

#include <ctime>

namespace tw::test {

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    const std::lock_guard lock(mutex_);
    return wall;
}

PeriodClock::time_point ManualClock::monotonicNow() const {
    const std::lock_guard lock(mutex_);
    return monotonic;
}

bool ManualClock::waitUntil(PeriodClock::time_point deadline, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const bool reached = changed_.wait(lock, stop, [&] {
        if (monotonic >= deadline) {
            return true;
        }
        // After a third advance this changes from 2 to 3, which is what releases awaitWaiter();
        // until then the old value no longer matches.
        waiterSaw_ = advances_;
        changed_.notify_all();
        return false;
    });
    // An empty value equals no count, so a thread that has left the wait is not taken for a
    // waiting one.
    waiterSaw_.reset();
    return reached;
}

void ManualClock::advance(std::chrono::seconds by) {
    {
        const std::lock_guard lock(mutex_);
        wall += by;
        monotonic += by;
        ++advances_;
    }
    changed_.notify_all();
}

bool ManualClock::awaitWaiter(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiterSaw_ == advances_; });
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second) {
    std::tm parts{};
    // tm counts years from 1900 and months from 0; the -1 below lets mktime() work out daylight
    // saving for the date.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

}  // namespace tw::test
