/*
 * Reads the report's local time into calendar fields, lets mktime turn them into seconds and
 * prints those as UTC.
 */
#include "cli/machine_time.h"

#include <cstdio>
#include <ctime>

#include "platform/timestamp.h"

namespace tw::cli {

std::optional<std::string> machineTime(std::string_view text) {
    const std::optional<TimestampParts> parts = readTimestamp(text);
    if (!parts) {
        return std::nullopt;
    }
    std::tm local{};
    // struct tm counts months from 0 and years from 1900: 18/12/2026 10:00 gives tm_mon 11,
    // tm_year 126 and, from minute 600 of the day, hour 10 and minute 0.
    local.tm_mday = static_cast<int>(static_cast<unsigned>(parts->date.day()));
    local.tm_mon = static_cast<int>(static_cast<unsigned>(parts->date.month())) - 1;
    local.tm_year = static_cast<int>(parts->date.year()) - 1900;
    local.tm_hour = parts->minuteOfDay / 60;
    local.tm_min = parts->minuteOfDay % 60;
    local.tm_isdst = -1;  // whichever the zone has on that day
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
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
