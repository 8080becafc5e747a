#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

#include "platform/clock.h"

namespace tw::test {

// A clock that moves only when the test says so. Set `wall` and `monotonic` directly only
// while no other thread uses the clock; advance() may be called at any time, and wakes
// whoever waits in waitUntil().
class ManualClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override;
    PeriodClock::time_point monotonicNow() const override;
    // Returns as soon as advance() has reached `deadline`, or `stop` came.
    bool waitUntil(PeriodClock::time_point deadline, std::stop_token stop) const override;

    void advance(std::chrono::seconds by);

    // Waits until a thread waits in waitUntil() having seen the time as the last advance()
    // left it (so it has done whatever that time called for); false after `limit`.
    bool awaitWaiter(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::chrono::system_clock::time_point wall{};
    PeriodClock::time_point monotonic{};

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::size_t advances_ = 0;
    mutable std::optional<std::size_t> waiterSaw_;  // advances_ when the waiter last looked
};

// A wall-clock moment given as local time.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second = 0);

}  // namespace tw::test
