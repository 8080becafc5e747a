#pragma once

#include <chrono>
#include <stop_token>

namespace tw {

// The clock that polling periods are measured on: CLOCK_BOOTTIME. Like steady_clock it never
// jumps when the wall clock is set, but unlike steady_clock (CLOCK_MONOTONIC) it goes on
// while the machine is suspended, so a period that ended during a suspend is over at
// wake-up, and a 23-hour period on a laptop that sleeps at night still comes daily.
struct PeriodClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<PeriodClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

// Both clocks the monitor needs, injectable so that tests control time: the period clock
// measures polling periods (neither a change of the wall clock nor a suspend stalls or
// rushes them), the wall clock gives the timestamp text.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    virtual PeriodClock::time_point monotonicNow() const = 0;

    // Waits until monotonicNow() reaches `deadline`; false when `stop` came first. This one
    // looks at the clock once a second, as the window's Timer1 does: no timer of the system
    // counts suspended time on its own, so a deadline passed during a suspend is seen within
    // a second of wake-up.
    virtual bool waitUntil(PeriodClock::time_point deadline, std::stop_token stop) const;
};

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    PeriodClock::time_point monotonicNow() const override { return PeriodClock::now(); }
};

}  // namespace tw
