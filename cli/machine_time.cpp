#include "cli/machine_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/timestamp.h"

namespace tw::cli {
namespace {

int number(std::string_view text, std::size_t at, std::size_t length) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
}

}  // namespace

std::optional<std::string> machineTime(std::string_view text) {
    if (!hasTimestampShape(text)) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_mday = number(text, 0, 2);
    local.tm_mon = number(text, 3, 2) - 1;
    local.tm_year = number(text, 6, 4) - 1900;
    local.tm_hour = number(text, 11, 2);
    local.tm_min = number(text, 14, 2);
    local.tm_isdst = -1;  // whichever the zone has on that day
    if (local.tm_mon > 11 || local.tm_hour > 23 || local.tm_min > 59) {
        return std::nullopt;
    }
    const std::tm asGiven = local;
    const std::time_t seconds = std::mktime(&local);
    // mktime moves what is out of range (a 31st of June) on to another day rather than fail.
    if (seconds == static_cast<std::time_t>(-1) || local.tm_mday != asGiven.tm_mday ||
        local.tm_mon != asGiven.tm_mon || local.tm_year != asGiven.tm_year) {
        return std::nullopt;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char out[80];  // room for any int the fields could hold
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

}  // namespace tw::cli
