#pragma once

#include <chrono>

#include "platform/clock.h"

namespace tw::test {

// A clock that moves only when the test says so.
class ManualClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override { return wall; }
    std::chrono::steady_clock::time_point monotonicNow() const override { return monotonic; }

    void advance(std::chrono::seconds by) {
        wall += by;
        monotonic += by;
    }

    std::chrono::system_clock::time_point wall{};
    std::chrono::steady_clock::time_point monotonic{};
};

// A wall-clock moment given as local time.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second = 0);

}  // namespace tw::test
