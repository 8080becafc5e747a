#pragma once

#include <chrono>

#include "platform/clock.h"

namespace tw {

// The polling period, measured on the period clock so that neither a change of the wall
// clock nor a suspend stalls or rushes monitoring. A cycle is due at the first tick at which a
// whole period of whole seconds has passed since the period began; the next period is measured from
// the start of that cycle.
class PollingPeriod {
  public:
    void begin(PeriodClock::time_point now, std::chrono::seconds length) {
        began_ = now;
        length_ = length;
    }

    // Whether a whole period has passed by `now`.
    bool elapsed(PeriodClock::time_point now) const {
        return std::chrono::floor<std::chrono::seconds>(now - began_) >= length_;
    }

    // The next period begins now, as long as the last.
    void restart(PeriodClock::time_point now) { began_ = now; }

    PeriodClock::time_point began() const { return began_; }
    std::chrono::seconds length() const { return length_; }

  private:
    PeriodClock::time_point began_{};
    std::chrono::seconds length_{0};
};

}  // namespace tw
