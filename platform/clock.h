#pragma once

#include <chrono>

namespace tw {

// Both clocks the monitor needs, injectable so that tests control time: the monotonic one
// measures polling periods (a change of the wall clock neither stalls nor rushes them),
// the wall clock gives the timestamp text.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
};

class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace tw
