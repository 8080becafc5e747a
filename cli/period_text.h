#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace tw::cli {

// The longest period the settings window allows: 23 hours 59 minutes.
inline constexpr std::chrono::minutes kLongestPeriod{23 * 60 + 59};

// A period text that cannot be used, with the reason in plain words.
struct PeriodProblem {
    std::string message;
};

// Reads a polling period written as hours and minutes: "2h", "90m", "1h30m", "0h1m". With
// hours given, the minutes are 0 to 59, as in the window. "0m" gives a period of 0, which the
// start checks answer in the window's words; longer than 23h59m is a problem.
std::variant<std::chrono::seconds, PeriodProblem> parsePeriodText(std::string_view text);

// The period in the same form: "1h30m", "2h", "5m", "0m".
std::string periodText(std::chrono::seconds period);

}  // namespace tw::cli
