/*
 * Turns a typed polling period into seconds and back into the same short form. Parsing trims the
 * text, then takes an hours part and a minutes part off the front of one shared view, so whatever
 * is left over marks the text as malformed. Range checks follow, and the message about the upper
 * limit uses the formatter to name it.
 */
#include "cli/period_text.h"

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace tw::cli {
namespace {

// More digits than this cannot be a period; the limit also keeps the sum from overflowing.
constexpr std::size_t kMostDigits = 5;

struct Part {
    std::int64_t value = 0;
    // Tells a written zero from an absent part: "0m" is a period, an empty text is not.
    bool given = false;
};

// Reads digits followed by `unit` at the front of `rest`, if they stand there.
std::optional<Part> readPart(std::string_view& rest, char unit) {
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    // A missing part leaves `rest` untouched, so for "90m" the hours read finds no 'h' and the
    // minutes read still sees all of "90m".
    if (digits == 0 || digits >= rest.size() || rest[digits] != unit) {
        return Part{};
    }
    if (digits > kMostDigits) {
        return std::nullopt;
    }
    Part part{0, true};
    for (std::size_t i = 0; i < digits; ++i) {
        part.value = part.value * 10 + (rest[i] - '0');
    }
    rest.remove_prefix(digits + 1);
    return part;
}

PeriodProblem notAPeriod(std::string_view text) {
    return {"the period \"" + std::string(text) +
            "\" is not hours and minutes such as 2h, 90m or 1h30m"};
}

}  // namespace

std::variant<std::chrono::seconds, PeriodProblem> parsePeriodText(std::string_view text) {
    std::string_view rest = trimBlanks(text);
    const std::optional<Part> hours = readPart(rest, 'h');
    const std::optional<Part> minutes = hours ? readPart(rest, 'm') : std::nullopt;
    if (!hours || !minutes || !rest.empty() || (!hours->given && !minutes->given)) {
        return notAPeriod(text);
    }
    // Minutes alone may pass 59, so "90m" is accepted while "1h90m" is refused.
    if (hours->given && minutes->value > 59) {
        return PeriodProblem{"the period \"" + std::string(text) +
                             "\" has more than 59 minutes after its hours"};
    }
    const std::chrono::minutes total{hours->value * 60 + minutes->value};
    if (total > kLongestPeriod) {
        return PeriodProblem{"the period \"" + std::string(text) + "\" is longer than " +
                             periodText(kLongestPeriod) + " (23 hours 59 minutes)"};
    }
    return std::chrono::seconds(total);
}

std::string periodText(std::chrono::seconds period) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(period).count();
    const auto hours = minutes / 60;
    std::string text;
    if (hours > 0) {
        text = std::to_string(hours) + "h";
    }
    // Whole hours drop the minutes, but zero still needs a digit: 7200 s gives "2h", 5400 s
    // "1h30m", 0 s "0m".
    if (minutes % 60 != 0 || hours == 0) {
        text += std::to_string(minutes % 60) + "m";
    }
    return text;
}

}  // namespace tw::cli
