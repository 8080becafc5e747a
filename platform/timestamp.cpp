/*
 * Writes a local time as fixed-width text and reads such text back. hasTimestampShape() tests the
 * length and each character first, so readTimestamp() can take its numbers from fixed positions.
 */
#include "platform/timestamp.h"

#include <cstdio>
#include <ctime>

namespace tw {

std::string timestampText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return text;
}

bool hasTimestampShape(std::string_view text) {
    constexpr std::string_view kShape = "00/00/0000 00:00";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape stands for any digit; the other characters must match exactly.
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

std::optional<TimestampParts> readTimestamp(std::string_view text) {
    if (!hasTimestampShape(text)) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // "05/03/2024 14:07" gives 2024, 3 and 5 here, and below the minute 14 * 60 + 7 = 847.
    const std::chrono::year_month_day date{std::chrono::year(number(6, 4)),
                                           std::chrono::month(static_cast<unsigned>(number(3, 2))),
                                           std::chrono::day(static_cast<unsigned>(number(0, 2)))};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    // The shape lets 31/02/2024 and 24:00 through; they are refused here.
    if (!date.ok() || hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return TimestampParts{date, hour * 60 + minute};
}

}  // namespace tw
