/*
 * Sets TZ while the object lives and restores it afterwards, calling tzset() each time so that the
 * C library notices.
 */
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace tw::test {

TimeZone::TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
        old_ = old;
        hadOne_ = true;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TimeZone::~TimeZone() {
    if (hadOne_) {
        ::setenv("TZ", old_.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace tw::test
