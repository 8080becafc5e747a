#pragma once

#include <string>

namespace tw::test {

// Runs a test in a fixed time zone ("Europe/Berlin", or a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3"), and puts the one from before back at the end.
class TimeZone {
  public:
    explicit TimeZone(const char* zone);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

  private:
    std::string old_;
    bool hadOne_ = false;
};

}  // namespace tw::test
