#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The local date and time as "dd/MM/yyyy HH:mm" (24-hour clock).
std::string timestampText(std::chrono::system_clock::time_point when);

// A timestamp text read back, as the local date and the minutes of that day: for counting a
// report's changes by day and sorting its rows by time. Empty for anything else.
struct TimestampParts {
    std::chrono::year_month_day date;
    int minuteOfDay = 0;
};
std::optional<TimestampParts> readTimestamp(std::string_view text);

// Whether `text` has the shape of a timestamp text: digits where the digits stand, "/", " "
// and ":" between them. Not a parse: only a test that a line is whole.
bool hasTimestampShape(std::string_view text);

}  // namespace tw
