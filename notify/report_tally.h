#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "notify/report_reader.h"
#include "platform/io_error.h"

namespace tw {

// The actions a report row can name, in the order of the precise report's lines.
inline constexpr std::size_t kReportActions = 7;
// Where `action` stands among them; empty for a word no report writes.
std::optional<std::size_t> actionIndex(std::string_view action);
// The action at `index`.
std::string_view reportAction(std::size_t index);

// The local day a row's change was found on: the date of its Period To. Empty when that is
// no timestamp. (A local date, counted as the days of the system clock are.)
std::optional<std::chrono::sys_days> changeDay(std::string_view periodTo);

// How many changes of each action the report holds for each day.
struct DayTally {
    using Counts = std::array<std::uint64_t, kReportActions>;
    std::map<std::chrono::sys_days, Counts> days;

    // Counts a row that was found on or after `firstDay`; rows of other actions, or without
    // a timestamp, are not counted.
    void add(std::string_view action, std::string_view periodTo, std::chrono::sys_days firstDay);
    std::uint64_t count(std::chrono::sys_days day, std::size_t action) const;
};

struct TallyResult {
    DayTally tally;
    bool complete = false;  // not stopped, and the file was the one asked for
    IoResult error;
};

// Counts the rows of the report at `path` that stand before `end` and were found on or after
// `firstDay`, from the newest back to the first row found before it (the report grows in
// time). Ends early, incomplete, when `stop` is set or the file is not `identity`. For a
// report of many rows it takes a while: run it on a thread of its own.
TallyResult tallyDays(const std::string& path, const FileIdentity& identity, std::uint64_t end,
                      std::chrono::sys_days firstDay, const std::atomic<bool>& stop);

}  // namespace tw
